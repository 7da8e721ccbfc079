// The render nodes under /dev/dri, each asked through libva whether its driver offers H.264
// encoding and for its vendor string, and matched to the GStreamer element that encodes on it.
// GStreamer's va plugin names the elements of its first device "vah264enc" and those of every
// further device after the node ("varenderD129h264enc").
#include <dirent.h>
#include <fcntl.h>
#include <va/va.h>
#include <va/va_drm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "core/unique_fd.h"
#include "platform/vaenc/gst/gst_common.h"
#include "platform/vaenc/h264_encoder.h"

namespace quorl::vaenc {

namespace {

constexpr const char* dri_folder = "/dev/dri";

// Swallows libva's info and error messages so that probing each node prints nothing.
void quiet(void*, const char*) {}

// initialised records whether vaInitialize succeeded; only such a node is given a GStreamer
// element.
struct VaAnswer {
    bool initialised = false;
    bool h264_encode = false;
    std::string vendor;
};

// True when the High, Main or Constrained Baseline H.264 profile has a slice encode entry point,
// full or low-power. The arrays are sized by the driver's maximums, at least one each.
bool offers_h264_encoding(VADisplay display) {
    std::vector<VAProfile> profiles(static_cast<std::size_t>(std::max(vaMaxNumProfiles(display), 1)));
    int profile_count = 0;
    if (vaQueryConfigProfiles(display, profiles.data(), &profile_count) != VA_STATUS_SUCCESS) return false;
    std::vector<VAEntrypoint> entrypoints(static_cast<std::size_t>(std::max(vaMaxNumEntrypoints(display), 1)));
    for (int i = 0; i < profile_count; ++i) {
        const VAProfile p = profiles[static_cast<std::size_t>(i)];
        if (p != VAProfileH264High && p != VAProfileH264Main && p != VAProfileH264ConstrainedBaseline) continue;
        int entry_count = 0;
        // A profile whose entry points cannot be listed is skipped, not treated as fatal.
        if (vaQueryConfigEntrypoints(display, p, entrypoints.data(), &entry_count) != VA_STATUS_SUCCESS) continue;
        for (int e = 0; e < entry_count; ++e) {
            const VAEntrypoint entry = entrypoints[static_cast<std::size_t>(e)];
            if (entry == VAEntrypointEncSlice || entry == VAEntrypointEncSliceLP) return true;
        }
    }
    return false;
}

// A node that cannot be opened or whose driver does not start offers nothing.
VaAnswer ask_driver(const std::string& path) {
    VaAnswer answer;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return answer;
    VADisplay display = vaGetDisplayDRM(fd.get());
    if (!display) return answer;
    vaSetInfoCallback(display, quiet, nullptr);
    vaSetErrorCallback(display, quiet, nullptr);
    int major = 0, minor = 0;
    if (vaInitialize(display, &major, &minor) == VA_STATUS_SUCCESS) {
        answer.initialised = true;
        // A driver that gives no vendor string leaves vendor empty.
        if (const char* vendor = vaQueryVendorString(display)) answer.vendor = std::string(trim_unicode_space(vendor));
        answer.h264_encode = offers_h264_encoding(display);
    }
    // vaTerminate runs whether or not initialisation succeeded.
    vaTerminate(display);
    return answer;
}

bool element_exists(const std::string& name) {
    // Looks the name up in the registry without making an element, and releases the returned
    // feature at once.
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name.c_str());
    if (!feature) return false;
    gst_object_unref(feature);
    return true;
}

// The node of the plugin's first device, as its element tells when it can; empty otherwise.
std::string first_device_path(const std::string& element) {
    // Makes a throwaway element only to read its device-path property. ref_sink takes the floating
    // reference, so the single unref below frees it.
    GstElement* e = gst_element_factory_make(element.c_str(), nullptr);
    if (!e) return {};
    gst_object_ref_sink(e);
    std::string path;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), "device-path")) {
        gchar* value = nullptr;
        g_object_get(e, "device-path", &value, nullptr);
        if (value) path = value;
        g_free(value);
    }
    gst_object_unref(e);
    return path;
}

class LinuxRenderNodes : public RenderNodeSource {
public:
    // Lists renderD entries with numeric suffixes and sorts them by number, so renderD128 comes
    // before renderD129. It asks each node's driver, and assigns an element only to nodes whose
    // driver initialised. The first such node counts as the plugin's first device.
    Result<std::vector<RenderNode>> render_nodes() override {
        std::vector<std::pair<unsigned long, std::string>> found;
        DIR* dir = ::opendir(dri_folder);
        if (!dir) {
            // A machine without /dev/dri has no graphics card, so the result is an empty list, not
            // an error.
            if (errno == ENOENT) return std::vector<RenderNode>{};
            // errno is saved before the message is built.
            const int code = errno;
            return fail(gst::error_text(std::string(dri_folder) + ": " + std::strerror(code), static_cast<unsigned>(code)));
        }
        while (dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (!name.starts_with("renderD")) continue;
            // A suffix containing '+' is refused even when it parses as a number.
            if (auto number = parse_u64(name.substr(7)); number && name.substr(7).find('+') == std::string_view::npos)
                found.emplace_back(*number, std::string(name));
        }
        ::closedir(dir);
        std::sort(found.begin(), found.end());

        // Without GStreamer every node is still listed, with its driver's answers but no element.
        const bool have_gst = gst::ensure_started().ok();
        std::vector<RenderNode> nodes;
        bool first_device_seen = false;
        for (const auto& [number, name] : found) {
            RenderNode node;
            node.path = std::string(dri_folder) + "/" + name;
            const VaAnswer answer = ask_driver(node.path);
            node.h264_encode = answer.h264_encode;
            node.vendor = answer.vendor;
            if (have_gst && answer.initialised) {
                node.element = element_for(name, node.path, !first_device_seen);
                first_device_seen = true;
            }
            nodes.push_back(std::move(node));
        }
        return nodes;
    }

private:
    // Tries the regular encoder, then the low-power one. An element named after the node, such as
    // "varenderD129h264enc", wins. Otherwise the shared name is taken when its device-path equals
    // this node. When that path is unknown, the shared name goes only to the first initialised
    // node.
    static std::string element_for(const std::string& node_name, const std::string& path, bool first_device) {
        for (const char* kind : {"h264enc", "h264lpenc"}) {
            if (std::string own = "va" + node_name + kind; element_exists(own)) return own;
            const std::string shared = std::string("va") + kind;
            if (!element_exists(shared)) continue;
            const std::string device = first_device_path(shared);
            if (device.empty() ? first_device : device == path) return shared;
        }
        return {};
    }
};

}  // namespace

RenderNodeSource& system_render_nodes() {
    // Allocated once and never freed, like the engine.
    static auto* nodes = new LinuxRenderNodes;
    return *nodes;
}

}  // namespace quorl::vaenc
