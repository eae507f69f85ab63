// The sequence and animation-curve built-ins (newer-runtime mode). The
// sequence classes are not built yet: the names are registered, so games
// that call them load, and a call answers with one clear error.
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "value/script_error.h"

namespace {

RESOURCE_HANDLER(F_SequenceNotAvailable) {
  VM_Error("%s is not available in this runner yet", g_ArgReaders.currentBuiltinName);
}

constexpr auto Newer = ResourceVariant::Newer;

#define SEQUENCE_FUNCTION(name) {name, F_SequenceNotAvailable, -1, Newer}

const ResourceFunction kSequenceFunctions[] = {
    SEQUENCE_FUNCTION("sequence_length"),
    SEQUENCE_FUNCTION("sequence_fps"),
    SEQUENCE_FUNCTION("sequence_loopmode"),
    SEQUENCE_FUNCTION("sequence_name"),
    SEQUENCE_FUNCTION("sequence_get_length"),
    SEQUENCE_FUNCTION("sequence_get_fps"),
    SEQUENCE_FUNCTION("sequence_get_loopmode"),
    SEQUENCE_FUNCTION("sequence_get_name"),
    SEQUENCE_FUNCTION("sequence_get_tracks"),
    SEQUENCE_FUNCTION("sequence_track_get_name"),
    SEQUENCE_FUNCTION("sequence_track_get_type"),
    SEQUENCE_FUNCTION("sequence_track_get_animcurves"),
    SEQUENCE_FUNCTION("sequence_track_get_numkeyframes"),
    SEQUENCE_FUNCTION("sequence_track_get_keyframe"),
    SEQUENCE_FUNCTION("sequence_track_get_tracks"),
    SEQUENCE_FUNCTION("sequence_create"),
    SEQUENCE_FUNCTION("sequence_destroy"),
    SEQUENCE_FUNCTION("sequence_get"),
    SEQUENCE_FUNCTION("sequence_exists"),
    SEQUENCE_FUNCTION("sequence_keyframe_new"),
    SEQUENCE_FUNCTION("sequence_keyframedata_new"),
    SEQUENCE_FUNCTION("sequence_track_new"),
    SEQUENCE_FUNCTION("sequence_get_objects"),
    SEQUENCE_FUNCTION("sequence_instance_override_object"),
    SEQUENCE_FUNCTION("animcurve_get"),
    SEQUENCE_FUNCTION("animcurve_get_channel"),
    SEQUENCE_FUNCTION("animcurve_channel_evaluate"),
    SEQUENCE_FUNCTION("animcurve_create"),
    SEQUENCE_FUNCTION("animcurve_destroy"),
    SEQUENCE_FUNCTION("animcurve_exists"),
    SEQUENCE_FUNCTION("animcurve_channel_new"),
    SEQUENCE_FUNCTION("animcurve_point_new"),
};

#undef SEQUENCE_FUNCTION

}  // namespace

void Resource_RegisterSequenceFunctions() { Resource_Register(kSequenceFunctions); }
