// Export marker of the host platform library (package VxPluginCore).
#pragma once

#if defined(_WIN32)
#if defined(VX_BUILDING_PLATFORM)
#define VX_API __declspec(dllexport)
#else
#define VX_API __declspec(dllimport)
#endif
#else
#define VX_API __attribute__((visibility("default")))
#endif
