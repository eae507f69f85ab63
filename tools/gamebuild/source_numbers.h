// The numbers of a game's text form (docs/gamebuild.md): every number a
// source's line holds, with its range (the ends of the field the game file
// gives it, or narrower where the runner holds no more: a tile set's count
// ends where a tile map cell can no longer name a tile, a path's precision
// where the runner stops refining), how the file holds it, and a small source
// that gives it. The source reader reads every number through its entry here
// and refuses one past the range at its line, with the range; the table test
// (tests/gamebuild/source_numbers_test.cpp) tries each entry at and past each
// end. An entry belongs to one key of the reader's grammar (its section and
// key, SectionKeys and SourceOpeningWords of gamebuild/game_source.h), and
// the reader takes a number only through an entry of its own line's key (the
// test reads every key of the grammar): so a key added with a number fails
// the test until its number has an entry of its own, which is then tried.
#pragma once
#include <cstddef>
#include <cstdint>

namespace gamebuild {

enum class SourceField : uint16_t {
  HeaderVersion,
  HeaderDebugOff,
  HeaderGameId,
  HeaderRuntime,
  HeaderFlags,
  HeaderSpeed,
  HeaderLastInstanceId,
  HeaderLastTileId,
  HeaderOptionMask,
  HeaderSteamAppId,
  HeaderDebugPort,
  HeaderWindowWidth,
  HeaderWindowHeight,
  HeaderRoomOrder,
  OptionsFlags,
  OptionsWindowColour,
  OptionsColourDepth,
  OptionsResolution,
  OptionsFrequency,
  ExtensionFileKind,
  ExtensionFunctionId,
  ExtensionFunctionConvention,
  SoundKind,
  SoundGain,
  SoundPan,
  SoundGroup,
  SoundEffects,
  TexturePageFlags,
  TexturePageMips,
  TextureEntryPage,
  TextureEntrySourceX,
  TextureEntrySourceY,
  TextureEntrySourceWidth,
  TextureEntrySourceHeight,
  TextureEntryTargetX,
  TextureEntryTargetY,
  TextureEntryTargetWidth,
  TextureEntryTargetHeight,
  TextureEntryBoundingWidth,
  TextureEntryBoundingHeight,
  TextureGroupPage,
  TextureGroupSprite,
  TextureGroupSkeleton,
  TextureGroupFont,
  TextureGroupTileset,
  TagsType,
  TagsIndex,
  SpriteFrames,
  SpriteSkeletonVersion,
  SpriteOriginX,
  SpriteOriginY,
  SpriteBoxLeft,
  SpriteBoxTop,
  SpriteBoxRight,
  SpriteBoxBottom,
  SpriteLayoutVersion,
  SpriteSpeed,
  SpriteSequenceSpeed,
  SpriteSequenceLoop,
  TilesetWidth,
  TilesetHeight,
  TilesetBorderX,
  TilesetBorderY,
  TilesetColumns,
  TilesetCount,
  FontSize,
  FontRangeFirst,
  FontRangeLast,
  FontScaleX,
  FontScaleY,
  FontAscender,
  ShaderKind,
  ShaderVersion,
  ObjectSprite,
  ObjectMask,
  ObjectDepth,
  ObjectParent,
  ObjectEventType,
  ObjectEventSubtype,
  ObjectCollisionObject,
  PathKind,
  PathPrecision,
  PathPointX,
  PathPointY,
  PathPointSpeed,
  RoomWidth,
  RoomHeight,
  RoomSpeed,
  RoomColour,
  RoomVersion,
  RoomBackgroundSlot,
  RoomBackgroundIndex,
  RoomBackgroundX,
  RoomBackgroundY,
  RoomBackgroundTileH,
  RoomBackgroundTileV,
  RoomViewSlot,
  RoomViewX,
  RoomViewY,
  RoomViewWidth,
  RoomViewHeight,
  RoomPortX,
  RoomPortY,
  RoomPortWidth,
  RoomPortHeight,
  RoomViewBorderX,
  RoomViewBorderY,
  RoomViewSpeedX,
  RoomViewSpeedY,
  RoomViewFollow,
  RoomInstanceObject,
  RoomInstanceX,
  RoomInstanceY,
  RoomInstanceId,
  RoomInstanceScaleX,
  RoomInstanceScaleY,
  RoomInstanceAngle,
  RoomInstanceColour,
  RoomInstanceImageSpeed,
  RoomInstanceImageIndex,
  LayerDepth,
  LayerBackgroundSprite,
  LayerTilemapTileset,
  LayerTilemapWidth,
  LayerTilemapHeight,
  LayerId,
  LayerX,
  LayerY,
  LayerHSpeed,
  LayerVSpeed,
  LayerColour,
  LayerImageSpeed,
  TilesWord,
  SpriteElementSprite,
  SpriteElementX,
  SpriteElementY,
  SpriteElementScaleX,
  SpriteElementScaleY,
  SpriteElementAngle,
  SpriteElementColour,
  SpriteElementImageSpeed,
  SpriteElementImageIndex,
  TileElementSprite,
  TileElementX,
  TileElementY,
  TileElementLeft,
  TileElementTop,
  TileElementWidth,
  TileElementHeight,
  TileElementScaleX,
  TileElementScaleY,
  TileElementColour,
  SequenceElementSequence,
  SequenceElementX,
  SequenceElementY,
  SequenceElementScaleX,
  SequenceElementScaleY,
  SequenceElementAngle,
  SequenceElementColour,
  SequenceElementSpeedScale,
  SequenceElementHead,
  RoomSequence,
  CurveChannelType,
  CurveChannelIterations,
  CurvePointX,
  CurvePointValue,
  CurvePointThird,
  SequenceLength,
  SequenceLoop,
  SequenceSpeed,
  SequenceOriginX,
  SequenceOriginY,
  SequenceVolume,
  SequenceEvent,
  SequenceMessageFrame,
  SequenceMomentFrame,
  TrackSubtype,
  TrackTraits,
  TrackLink,
  KeyframeFrame,
  KeyframeLength,
  KeyframeGraphic,
  KeyframeInstance,
  KeyframeSequence,
  KeyframeSound,
  KeyframeReal,
  KeyframeColour,
  KeyframeCurve,
  KeyframeValue,
  CodeArgs,
  CodeFlags,
  kCount
};

// How a number is written: a whole number in [low, high]; the bits of a
// 32-bit word, signed or not (a colour, a flag word, a tile word); a real in
// [lowReal, highReal] that a 32-bit float holds.
enum class NumberForm : uint8_t { Whole, Word, Fraction };
// How the game file holds it: its bytes, or none of its own (it shapes what
// is written: a picture's frames, a packed word, a code entry's flags).
enum class NumberStore : uint8_t { None, U8, I16, U16, I32, I64, F32 };

struct SourceNumber {
  SourceField field;
  const char* section;  // the section of its line ("" for a statement of its own)
  const char* key;      // the line's first word
  const char* which;    // which number of the line
  NumberForm form;
  int64_t low, high;         // Whole and Word
  double lowReal, highReal;  // Fraction
  NumberStore store;
  // A source whose "{}" stands for this number ("{n}" for a name's suffix of
  // the source's own), after the table test's prelude (a code block c_exit,
  // its script scr, a sprite spr and a background bg of dot.png, bg a tile
  // set of 2 x 2 tiles, an object obj).
  const char* sample;
  // Where the sample's own game narrows the range (the picture's width, the
  // objects it has, the file's length): the ends that build there, and what
  // the reader says of a number past them (sampleHighKnown false: the end
  // depends on the whole file, and only the range's own end is tried).
  int64_t sampleLow, sampleHigh;
  bool sampleHighKnown;
  const char* beyond;
};

// What the reader says, after naming the line and the entry, of a line that
// reads a number through an entry of another key: the builder's own fault
// (a key's numbers have entries of their own, which the table test drives).
extern const char kSourceNumbersOwnEntries[];

// The entry of a field.
const SourceNumber& SourceNumber_Of(SourceField field);
// Every entry, in the order of SourceField.
const SourceNumber* SourceNumber_All(size_t* count);
// The range as the reader says it: "(LOW to HIGH)".
const char* SourceNumber_Range(SourceField field);
// What the reader says after a fraction written nearer 0 than a float holds,
// but 0 itself (it would be held as 0): "is out of range: a float holds no
// number between 0 and 1.40129846e-45 each way (it would be 0)".
const char* SourceNumber_Underflow();

}  // namespace gamebuild
