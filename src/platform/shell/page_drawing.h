// How WebKit draws page content. With a GPU it draws through OpenGL; on a desktop without one
// (no DRM render node: virtual machines, remote desktops, servers) OpenGL is the CPU's software
// renderer, slower than WebKit's own CPU drawing, and on a first start (no shader cache yet) it
// builds a GL program for every kind of thing a page draws before the first picture shows.
#pragma once

#include <filesystem>

namespace quorl::shell {

// Whether the machine has a GPU that can render: a DRM render node in `dri`.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// Before the first web view: page content drawn on the CPU when there is no render node, unless
// the user has chosen through WebKit's own variable (WEBKIT_SKIA_ENABLE_CPU_RENDERING).
void choose_page_drawing();

}  // namespace quorl::shell
