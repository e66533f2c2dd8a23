/*
 * Looks up a module's raw resource bytes by name and returns a view of them, not a copy. On
 * Windows the bytes come from the module itself; elsewhere they come from a process-wide list,
 * which TResourceRegistration objects add to when built and take from when destroyed. A lookup
 * that finds nothing gives an empty span.
 */
#include "sdk/Resources.h"

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <string>

namespace VxPluginCore {

// The module's own resource section: the RT_RCDATA resource of that name in the module whose
// handle is given (the plugin DLL's HMODULE, not the host executable's). Names of resources are
// compared case-insensitively by the system.
std::span<const std::byte> FindResourceData(TModuleHandle module, std::u16string_view name) {
  // A null handle would make Windows search the host executable, and c_str() would cut a name at
  // an embedded null and look up the shorter one.
  if (!module.Handle || name.empty() || name.find(u'\0') != name.npos)
    return {};
  const auto instance = static_cast<HMODULE>(const_cast<void*>(module.Handle));
  const std::wstring resourceName(name.begin(), name.end());
  HRSRC info = FindResourceW(instance, resourceName.c_str(), RT_RCDATA);
  if (!info)
    return {};
  const DWORD size = SizeofResource(instance, info);
  HGLOBAL loaded = LoadResource(instance, info);
  // The pointer leads into the loaded module: nothing is freed, and the span is valid only while
  // the module stays loaded.
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0)
    return {};
  return {static_cast<const std::byte*>(data), size};
}

}  // namespace VxPluginCore

#else

#include <algorithm>
#include <string>
#include <vector>

namespace VxPluginCore {
namespace {

struct TEntry {
  TModuleHandle Module;
  std::u16string Name;
  std::span<const std::byte> Data;
};

// Built on first use, so registrations made during static initialisation work in whatever order
// the files are initialised.
std::vector<TEntry>& Registry() {
  static std::vector<TEntry> entries;
  return entries;
}

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return Upper(x) == Upper(y); });
}

}  // namespace

std::span<const std::byte> FindResourceData(TModuleHandle module, std::u16string_view name) {
  // The earliest match wins, so a later duplicate stays hidden while it is registered.
  for (const TEntry& e : Registry())
    if (e.Module == module && SameName(e.Name, name))
      return e.Data;
  return {};
}

TResourceRegistration::TResourceRegistration(TModuleHandle module, std::u16string_view name,
                                             std::span<const std::byte> data)
    : module_(module), name_(name) {
  // The name is copied but the data is not: the bytes must outlive their use through lookups.
  Registry().push_back(TEntry{module, std::u16string(name), data});
}

TResourceRegistration::~TResourceRegistration() {
  auto& entries = Registry();
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const TEntry& e) { return e.Module == module_ && e.Name == name_; });
  if (it != entries.end())
    entries.erase(it);
}

}  // namespace VxPluginCore

#endif
