/*
 * Serialises animation curves and sequences from the builder's model into the game file, in the
 * order the fields are laid out. The two chunk writers walk their lists through an offset table
 * and hand each filled slot to a record writer; a sequence record in turn writes its tracks, and a
 * track writes its curves and child tracks by recursion. Everything goes straight to one shared
 * FormWriter, so call order is the file format. Counts are written before the items they announce,
 * and the two must agree or all later data is read at the wrong place.
 */
#include "gamebuild/sequence_writer.h"

namespace gamebuild {

namespace {

// An absent name goes through NoText, which keeps it distinct from a present but empty string.
void OptionalName(FormWriter& w, const std::optional<std::string>& text) {
  if (text)
    w.Text(*text);
  else
    w.NoText();
}

// The channels of a curve: name, type, iterations, point count, points.
void WriteChannels(FormWriter& w, const AnimCurve& c) {
  w.U32(static_cast<uint32_t>(c.channels.size()));
  for (const CurveChannel& ch : c.channels) {
    OptionalName(w, ch.name);
    w.I32(ch.type);
    w.I32(ch.iterations);
    w.U32(static_cast<uint32_t>(ch.points.size()));
    for (const CurvePoint& p : ch.points) {
      w.F32(p.x);
      w.F32(p.value);
      w.U32(p.third);
    }
  }
}

// A curve body inside sequence data: a word the reader skips, the channels.
void WriteEmbeddedCurve(FormWriter& w, const AnimCurve& c) {
  w.U32(0);
  WriteChannels(w, c);
}

// Ends with the channel count, so the caller must follow it at once with exactly that many
// channels, each in the layout of its own keyframe list.
void WriteHeader(FormWriter& w, const SequenceKeyframe& k) {
  w.F32(k.key);
  w.F32(k.length);
  w.U32(k.stretch);
  w.U32(k.disabled);
  w.U32(static_cast<uint32_t>(k.channels.size()));
}

const char* TypeName(SequenceTrackKind kind) {
  switch (kind) {
    case SequenceTrackKind::Graphic: return "QVGraphicTrack";
    case SequenceTrackKind::Audio: return "QVAudioTrack";
    case SequenceTrackKind::Real: return "QVRealTrack";
    case SequenceTrackKind::Colour: return "QVColourTrack";
    case SequenceTrackKind::Bool: return "QVBoolTrack";
    case SequenceTrackKind::String: return "QVStringTrack";
    case SequenceTrackKind::Sequence: return "QVSequenceTrack";
    case SequenceTrackKind::ClipMask: return "QVClipMaskTrack";
    case SequenceTrackKind::ClipMaskMask: return "QVClipMask_Mask";
    case SequenceTrackKind::ClipMaskSubject: return "QVClipMask_Subject";
    case SequenceTrackKind::Group: return "QVGroupTrack";
    case SequenceTrackKind::SpriteFrames: return "QVSpriteFramesTrack";
    case SequenceTrackKind::Instance: return "QVInstanceTrack";
  }
  // Reached only by a value outside the enumerators, which is then written as a group.
  return "QVGroupTrack";
}

// A track's curves and whole child tracks come before its own keyframes, so a parent's keyframe
// block follows those of all its descendants.
void WriteTrack(FormWriter& w, const SequenceTrack& t) {
  w.Text(TypeName(t.kind));
  OptionalName(w, t.name);
  w.I32(t.subType);
  w.I32(t.traits);
  w.U32(t.applyOnce);
  // Must equal the number of tags written below. A track with a link that is also disabled gives
  // 2, followed by 0, the link value, then 2.
  const uint32_t tags = (t.link ? 1 : 0) + (t.invisible ? 1 : 0) + (t.disabled ? 1 : 0);
  w.U32(tags);
  w.U32(static_cast<uint32_t>(t.ownedCurves.size()));
  w.U32(static_cast<uint32_t>(t.children.size()));
  if (t.link) {
    w.U32(0);
    w.I32(*t.link);
  }
  if (t.invisible) w.U32(1);
  if (t.disabled) w.U32(2);
  for (const AnimCurve& c : t.ownedCurves) {
    w.Text("QVAnimCurve");
    WriteEmbeddedCurve(w, c);
  }
  for (const SequenceTrack& child : t.children) WriteTrack(w, child);
  // These kinds end here without even a keyframe count; keyframes set on such a track are not
  // written.
  switch (t.kind) {
    case SequenceTrackKind::ClipMask:
    case SequenceTrackKind::ClipMaskMask:
    case SequenceTrackKind::ClipMaskSubject:
    case SequenceTrackKind::Group: return;
    default: break;
  }
  // The keyframe block starts at a multiple of 4 from the start of the file.
  while (w.Pos() % 4 != 0) w.U8(0);
  const bool parameter = t.kind == SequenceTrackKind::Real || t.kind == SequenceTrackKind::Colour;
  if (parameter) w.I32(t.interpolation);
  w.U32(static_cast<uint32_t>(t.keyframes.size()));
  for (const SequenceKeyframe& k : t.keyframes) {
    WriteHeader(w, k);
    for (const SequenceChannel& c : k.channels) {
      w.I32(c.channel);
      switch (t.kind) {
        case SequenceTrackKind::Audio:
          w.I32(c.sound);
          w.I32(c.emitter);
          w.I32(c.mode);
          break;
        case SequenceTrackKind::Real:
        case SequenceTrackKind::Colour:
          if (t.kind == SequenceTrackKind::Real)
            w.F32(c.real);
          else
            w.I32(c.value);
          // The flag says whether a curve body follows the index; the index is written in both
          // cases.
          w.U32(c.embeddedCurve ? 1 : 0);
          w.I32(c.curveIndex);
          if (c.embeddedCurve) WriteEmbeddedCurve(w, *c.embeddedCurve);
          break;
        case SequenceTrackKind::String: OptionalName(w, c.text); break;
        default: w.I32(c.value); break;
      }
    }
  }
}

}  // namespace

void WriteSequenceRecord(FormWriter& w, const Sequence& s) {
  OptionalName(w, s.name);
  w.I32(s.loopmode);
  w.F32(s.speed);
  w.I32(s.speedType);
  w.F32(s.length);
  w.I32(s.xorigin);
  w.I32(s.yorigin);
  w.F32(s.volume);
  w.U32(static_cast<uint32_t>(s.messages.size()));
  for (const SequenceKeyframe& k : s.messages) {
    WriteHeader(w, k);
    for (const SequenceChannel& c : k.channels) {
      w.I32(c.channel);
      w.U32(static_cast<uint32_t>(c.messages.size()));
      for (const auto& m : c.messages) OptionalName(w, m);
    }
  }
  w.U32(static_cast<uint32_t>(s.tracks.size()));
  for (const SequenceTrack& t : s.tracks) WriteTrack(w, t);
  w.U32(static_cast<uint32_t>(s.eventFunctions.size()));
  for (const auto& [event, function] : s.eventFunctions) {
    w.I32(event);
    w.Text(function);
  }
  // Moments share the keyframe header with messages, but each channel holds one optional text
  // after a fixed 0 instead of a counted list.
  w.U32(static_cast<uint32_t>(s.moments.size()));
  for (const SequenceKeyframe& k : s.moments) {
    WriteHeader(w, k);
    for (const SequenceChannel& c : k.channels) {
      w.I32(c.channel);
      w.U32(0);
      OptionalName(w, c.text);
    }
  }
}

void WriteACRV(const GameBuilder& g, FormWriter& w) {
  if (g.curves.empty()) return;
  const size_t c = w.BeginChunk("ACRV");
  w.U32(1);
  // The table's size includes empty slots, for which the callback writes nothing and returns
  // false.
  w.OffsetTable(g.curves.size(), [&](size_t i) {
    if (!g.curves[i]) return false;
    OptionalName(w, g.curves[i]->name);
    w.U32(0);
    WriteChannels(w, *g.curves[i]);
    return true;
  });
  w.EndChunk(c);
}

void WriteSEQN(const GameBuilder& g, FormWriter& w) {
  if (g.sequences.empty()) return;
  const size_t c = w.BeginChunk("SEQN");
  w.U32(1);
  w.OffsetTable(g.sequences.size(), [&](size_t i) {
    if (!g.sequences[i]) return false;
    WriteSequenceRecord(w, *g.sequences[i]);
    return true;
  });
  w.EndChunk(c);
}

}  // namespace gamebuild
