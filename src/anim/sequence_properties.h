// The script members of the sequence objects. Every sequence, track,
// keyframe store, keyframe, track key, sequence instance, evaluation node,
// animation curve, curve channel and curve point carries its members as
// Property objects bound to the object itself (getter, and setter unless the
// member is read-only), so `seq.tracks`, `node.posx = 3` and
// `key.colour[0]` read and write the object's fields. All of them share one
// prototype, "[[Object]]", with a "toString" that lists the members'
// current values.
//
// Getters and setters follow one protocol (value/ref_array): the getter's
// argument is the index (ARRAY_NO_INDEX for the whole member), the setter's
// are the new value and the index. A scalar member read or written at an
// index raises "trying to index a property which is not an array"; a failed
// check leaves the object exactly as it was.
#pragma once

class KXObjectBase;
class CSequence;
class CSequenceBaseTrack;
class CKeyFrameStore;
class Keyframe;
class CTrackKeyBase;
class CSequenceInstance;
class TrackEvalNode;
class CAnimCurve;
class CAnimCurveChannel;
class CCurvePoint;

// The flags, class name "Object", default hooks and the shared prototype
// (made and rooted on first use). Every builder below runs it first.
void Sequence_InitObjectProperties(KXObjectBase* object);
// The shared "[[Object]]" prototype (a collector root), and letting it go
// with the sequence tables: the next sequence object makes a new one.
KXObjectBase* Sequence_SharedPrototype();
void Sequence_ReleaseSharedPrototype();

void Sequence_InitSequenceProperties(CSequence* sequence);
// The members of every track, then those of its kind (clip mask: "mask",
// "subject"; real and colour: "interpolation").
void Sequence_InitTrackProperties(CSequenceBaseTrack* track);
void Sequence_InitKeyframeStoreProperties(CKeyFrameStore* store);
void Sequence_InitKeyframeProperties(Keyframe* keyframe);
// "channel", then the members of the key's kind.
void Sequence_InitKeyframeDataProperties(CTrackKeyBase* key);
void Sequence_InitInstanceProperties(CSequenceInstance* instance);
void Sequence_InitEvalNodeProperties(TrackEvalNode* node);
void AnimCurve_InitCurveProperties(CAnimCurve* curve);
void AnimCurve_InitChannelProperties(CAnimCurveChannel* channel);
void AnimCurve_InitPointProperties(CCurvePoint* point);
