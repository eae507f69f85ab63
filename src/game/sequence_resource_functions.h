// What the sequence built-ins share with the layer built-ins: how an
// argument names a sequence or a track.
#pragma once
#include "value/rvalue.h"

class CSequence;
class CSequenceBaseTrack;
class CAnimCurve;

// A sequence object (object kind 7) itself, or the sequence of an index;
// null for an object of another kind or an index that names none.
CSequence* Resource_GetSequenceArg(RValue* arg);
// A track object (kind 9), or the track of a track id; null otherwise.
CSequenceBaseTrack* Resource_GetTrackArg(RValue* arg);
// A curve object (kind 10), or the curve of an index; null otherwise.
CAnimCurve* Resource_GetCurveArg(RValue* arg);
