/*
 * Builds GStreamer element types at run time, one per name: each is a bin that feeds its input
 * through videoconvert into openh264enc and exposes the pair through ghost "sink" and "src" pads.
 * The settings it installs only store and return their values; nothing set on them reaches the
 * inner encoder. The setting to leave out travels as class data pointing into a static map, and
 * class_init reads it when the type's class is first built.
 */
#include "scripted_va_element.h"

#include <gst/gst.h>

#include <map>
#include <string>

namespace quorl::hwenc::testing {
namespace {

// The GstBin comes first so the GObject pointer handed to the property callbacks can be cast to
// this struct; values is indexed by property id minus 2.
struct ScriptedVa {
    GstBin parent;
    guint values[4];  // the settings' values, kept as they were set
    gchar* rate_control;
};

struct ScriptedVaClass {
    GstBinClass parent_class;
};

// Setting i is installed as property id i + 2; id 1 is rate-control.
constexpr const char* kUintSettings[] = {"bitrate", "b-frames", "key-int-max"};

// Ids come only from the properties class_init installed, so any id other than 1 lands in
// values[0] to values[2].
void set_property(GObject* object, guint id, const GValue* value, GParamSpec*) {
    auto* self = reinterpret_cast<ScriptedVa*>(object);
    if (id == 1) {
        g_free(self->rate_control);
        self->rate_control = g_value_dup_string(value);
    } else {
        self->values[id - 2] = g_value_get_uint(value);
    }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec*) {
    auto* self = reinterpret_cast<ScriptedVa*>(object);
    if (id == 1) g_value_set_string(value, self->rate_control);
    else g_value_set_uint(value, self->values[id - 2]);
}

// Frees the rate-control string, then chains to the bin's own finalize.
void finalize(GObject* object) {
    g_free(reinterpret_cast<ScriptedVa*>(object)->rate_control);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void class_init(gpointer klass, gpointer class_data) {
    const auto* lacking = static_cast<const std::string*>(class_data);
    auto* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    if (*lacking != "rate-control")
        g_object_class_install_property(object_class, 1, g_param_spec_string("rate-control", "", "", "cqp", flags));
    // A `lacking` that matches none of the four names installs all of them.
    for (guint i = 0; i < 3; ++i)
        if (*lacking != kUintSettings[i])
            g_object_class_install_property(object_class, i + 2,
                                            g_param_spec_uint(kUintSettings[i], "", "", 0, G_MAXUINT, 0, flags));
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Scripted VA H.264", "Codec/Encoder/Video",
                                          "A test stand-in", "Quorl tests");
}

void instance_init(GTypeInstance* instance, gpointer) {
    // Like a VA element it takes NV12; OpenH264 takes I420 only.
    GstBin* bin = GST_BIN(instance);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* inner = gst_element_factory_make("openh264enc", nullptr);
    gst_bin_add_many(bin, convert, inner, nullptr);
    gst_element_link(convert, inner);
    GstPad* sink = gst_element_get_static_pad(convert, "sink");
    GstPad* src = gst_element_get_static_pad(inner, "src");
    gst_element_add_pad(GST_ELEMENT(bin), gst_ghost_pad_new("sink", sink));
    gst_element_add_pad(GST_ELEMENT(bin), gst_ghost_pad_new("src", src));
    // The ghost pads hold the target pads themselves, so the references returned by
    // gst_element_get_static_pad are dropped here.
    gst_object_unref(sink);
    gst_object_unref(src);
}

}  // namespace

void register_scripted_va_element(const std::string& name, const std::string& lacking) {
    static std::map<std::string, std::string> lacking_by_name;  // outlives the registered types
    // A repeated name returns at once, even with a different `lacking`; the first registration's
    // missing setting stays.
    if (lacking_by_name.count(name)) return;
    // std::map nodes do not move, so the address of this stored string stays valid as class data
    // for as long as the type exists.
    const std::string& kept = lacking_by_name[name] = lacking;
    GTypeInfo info{};
    info.class_size = sizeof(ScriptedVaClass);
    info.class_init = class_init;
    info.class_data = &kept;
    info.instance_size = sizeof(ScriptedVa);
    info.instance_init = instance_init;
    const GType type = g_type_register_static(GST_TYPE_BIN, ("Scripted" + name).c_str(), &info, GTypeFlags{});
    // No plug-in and GST_RANK_NONE: the element is made only when asked for by `name`.
    gst_element_register(nullptr, name.c_str(), GST_RANK_NONE, type);
}

}  // namespace quorl::hwenc::testing
