# The plugin on Windows, included from plugin/CMakeLists.txt: the DLL's file name, its
# resources and what it exports.

# The host loads QuarnelPlugin.dll, and the plugin imports the platform from VxPluginCore.dll:
# the packages' own names, without the "lib" prefix of the toolchain.
set_target_properties(QuarnelPlugin VxPluginCore PROPERTIES PREFIX "")

# The stored form description as a raw-data resource, in every module that carries the plugin's
# code: the DLL, and test programs that link the plugin's objects in-process. Each of them finds
# it in its own resource section (Quarnel::HInstance()).
target_sources(QuarnelPluginObjects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/QuarnellResource.rc)
set_source_files_properties(QuarnellResource.rc PROPERTIES OBJECT_DEPENDS ${dfm})

# The version resource, in the DLL only.
target_sources(QuarnelPlugin PRIVATE QuarnelPlugin.rc)

# Only what is marked for export (the three entry points) leaves the DLL: nothing is exported
# automatically, whatever the objects and libraries linked in carry.
target_link_options(QuarnelPlugin PRIVATE -Wl,--exclude-all-symbols)
