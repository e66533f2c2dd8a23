# A broken plugin build for the contract level's tests: the plugin sets the caption of the shared
# ribbon tab that another plugin (or the host) made, as if the tab were its own.
patch_source(plugin/ribbon/Ribbon.cpp)
patch_replace([[
    if (p_Ribbon && !p_RibbonTab) {
]] [[
    // Deliberately broken: the shared tab found is captioned as this plugin's.
    if (p_RibbonTab)
      p_RibbonTab->SetCaption(kTabCaption);
    if (p_Ribbon && !p_RibbonTab) {
]])
