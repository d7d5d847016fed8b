// Which painter the page's web process uses.
//
// WebKitGTK paints the page's tiles with Skia on the GPU by default, in
// worker threads that each hold a GL context of their own. On a machine
// without a GPU that GL is Mesa's software renderer (llvmpipe): every
// worker's context keeps its own compiled shaders, LLVM state and textures
// in the web process's memory, and a page that paints more than one line of
// text (a card, a gradient, icons, an image over several tiles) wakes all of
// them. Measured under Xvfb (scripts/bench-startup.sh), the sign-in screen
// took the web process 40 to 50 MiB past the bare window's when painted this
// way, under 10 MiB when Skia paints on the CPU; the two differ only in the
// anti-aliasing of edges.
#pragma once

#include <filesystem>

namespace varnex::shell {

// The variable WebKit reads in its web process; any value but "0" paints on
// the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether `dev` (normally /dev) offers a GPU to paint with: a DRM render
// node (dri/renderD*) or the NVIDIA driver's control device. A display-only
// device (dri/card0 of simpledrm) is no GPU: Mesa paints in software there.
bool has_gpu_device(const std::filesystem::path& dev);

// Run before the first web view, while the program has one thread: without
// a GPU, the web process is asked to paint on the CPU. A value the user set
// is kept. True when this call set the variable.
bool choose_painting(const std::filesystem::path& dev = "/dev");

}  // namespace varnex::shell
