#include "validator/Session.h"

#include "platform/LiveObjects.h"
#include "validator/Progress.h"

namespace quarnel::validator {

namespace {

std::vector<const VxPluginCore::TObject*>& OrphanList() {
  static auto* const orphans = new std::vector<const VxPluginCore::TObject*>;
  return *orphans;
}

std::unordered_set<const VxPluginCore::TObject*>& MutableOrphanSet() {
  static auto* const orphans = new std::unordered_set<const VxPluginCore::TObject*>;
  return *orphans;
}

TRemapKeeps g_remapKeeps;

// Mapping runs the library's initialisers, plugin code that may never return: the time limit
// covers it as it covers a run.
std::unique_ptr<quarnel::hostmodel::TPluginLibrary> Map(const std::string& path) {
  const TMappingMark mapping;
  return std::make_unique<quarnel::hostmodel::TPluginLibrary>(path);
}

TEntryPoints EntryPointsOf(const quarnel::hostmodel::TPluginLibrary& library) {
  return {library.RegisterUserPlugin, library.LoadPlugin, library.UnloadPlugin};
}

}  // namespace

TSession::TSession(const std::string& path)
    : path_(path), mapped_(Map(path)), entry_(EntryPointsOf(*mapped_)) {}

TSession::~TSession() {
  if (!mapped_)
    return;
  mapped_.reset();
  // What a complete unload leaves in the package (the form of an unload without a ribbon group)
  // stays alive with the mapping gone.
  ++g_remapKeeps.Unmappings;
  g_remapKeeps.Objects += OrphanLiveObjects();
}

void TSession::Unmap() {
  mapped_.reset();
  entry_ = {};
}

void TSession::Remap() {
  mapped_.reset();
  mapped_ = Map(path_);
  entry_ = EntryPointsOf(*mapped_);
  libraryState_ = {};
  codes_ = {};
  usable_ = true;
}

const std::vector<const VxPluginCore::TObject*>& Orphans() {
  return OrphanList();
}

const std::unordered_set<const VxPluginCore::TObject*>& OrphanSet() {
  return MutableOrphanSet();
}

std::size_t OrphanLiveObjects(const VxPluginCore::TObject* except) {
  std::size_t added = 0;
  for (const VxPluginCore::TObject* object : VxPluginCore::LiveObjects())
    if (object != except && MutableOrphanSet().insert(object).second) {
      OrphanList().push_back(object);
      ++added;
    }
  return added;
}

const TRemapKeeps& RemapKeeps() {
  return g_remapKeeps;
}

}  // namespace quarnel::validator
