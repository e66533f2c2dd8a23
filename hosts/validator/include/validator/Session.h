// One mapping of the plugin library, with what the model knows of it across sequences, and the
// objects the plugin left alive in libraries since unmapped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "hostmodel/PluginLibrary.h"
#include "validator/Model.h"

namespace quarnel::validator {

// The plugin's three entry points.
struct TEntryPoints {
  VxPluginCore::TRegisterUserPlugin* RegisterUserPlugin = nullptr;
  VxPluginCore::TLoadPlugin* LoadPlugin = nullptr;
  VxPluginCore::TUnloadPlugin* UnloadPlugin = nullptr;
};

// Which code each of the plugin's method references carries, by role.
using TRoleCodes = std::array<VxPluginCore::TMethod::TCode, kRoleCount>;

// One mapping of the plugin library (or the plugin linked into the program), with what the model
// knows that outlives a sequence in it: the library's own state, and which code each of the
// plugin's method references carries.
class TSession {
 public:
  // Maps the plugin library at `path`, as the host loads it.
  explicit TSession(const std::string& path);
  // The plugin linked into the program: it cannot be unmapped.
  explicit TSession(TEntryPoints linked) : entry_(linked) {}
  // Unmaps the library; what the plugin left alive in it stays alive (see Orphans).
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  bool CanUnmap() const { return !path_.empty(); }
  bool Mapped() const { return mapped_ != nullptr || path_.empty(); }
  // Unmaps the library without UnloadPlugin, as a host that forgets it does.
  void Unmap();
  // Maps it afresh: a pristine package.
  void Remap();

  const TEntryPoints& Entry() const { return entry_; }
  const TLibraryState& LibraryState() const { return libraryState_; }
  const TRoleCodes& Codes() const { return codes_; }
  // False after a violation: the model no longer knows the library's state.
  bool Usable() const { return usable_; }

  // What a clean sequence leaves for the next: the library's state and the codes it bound.
  void Keep(const TLibraryState& state, const TRoleCodes& codes) {
    libraryState_ = state;
    codes_ = codes;
  }
  void MarkUnusable() { usable_ = false; }

 private:
  std::string path_;
  std::unique_ptr<quarnel::hostmodel::TPluginLibrary> mapped_;
  TEntryPoints entry_;
  TLibraryState libraryState_;
  TRoleCodes codes_{};
  bool usable_ = true;
};

// Objects the plugin left alive in a library since unmapped (kept on purpose: torn-down objects
// whose withdrawals had not all succeeded, the resource form an unload without a ribbon group
// leaves, whatever was loaded when the library was unmapped without UnloadPlugin). They stay in
// the platform's account of live objects; audits leave them alone (their code is gone).
const std::vector<const VxPluginCore::TObject*>& Orphans();
// The same objects as a set, for lookups.
const std::unordered_set<const VxPluginCore::TObject*>& OrphanSet();
// Adds what is alive now (but `except`) to the orphans; returns how many were added.
std::size_t OrphanLiveObjects(const VxPluginCore::TObject* except = nullptr);

// Objects left alive when a library was mapped afresh after a complete unload (the resource form
// left by an unload without a ribbon group, with its button).
struct TRemapKeeps {
  std::uint64_t Unmappings = 0;
  std::uint64_t Objects = 0;
};
const TRemapKeeps& RemapKeeps();

}  // namespace quarnel::validator
