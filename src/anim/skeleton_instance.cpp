// An instance's skeleton: animation on tracks with mixing, frames mapped
// onto animation time, skins, slots, bones through data-structure maps,
// attachments made from sprites, posing (which fires the animation's
// events on the current instance) and the bounds the collisions use.
#include "anim/skeleton_instance.h"

#include <algorithm>
#include <cmath>

#include "anim/skeleton_sprite.h"
#include "assets/sprite.h"
#include "base/console.h"
#include "base/saturate.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "gfx/texture_table.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "value/stored_conversion.h"

// Turns an instance's image index and transform into a posed skeleton and answers collision
// questions from the resulting bounds. A state built on a sprite's data starts on the first
// animation; Pose then advances and applies the tracks, writes the root bone and refreshes the
// bounds that the collision methods read. Posing can run scripts, through Listener for the
// animation's events and directly for Animation Update, so collision work opens a
// SkeletonCurrentScope before it poses. The scope names the instance that receives events and
// holds back deletion of states until the outermost scope closes. An empty state has no skeleton,
// and the methods check for that before they do anything.
CInstance* Skeleton_CurrentInstance = nullptr;

namespace {
// One count for scopes of all instances: while any scope is open, the deletion of every state
// handed to Skeleton_DeleteInstance waits.
int32_t g_scopeDepth = 0;
std::vector<CSkeletonInstance*> g_pendingDeletes;
}  // namespace

SkeletonCurrentScope::SkeletonCurrentScope(CInstance* inst) : saved(Skeleton_CurrentInstance) {
  Skeleton_CurrentInstance = inst;
  ++g_scopeDepth;
}

// Inner scopes only put the previous instance back and lower the count; the one that brings it to
// zero deletes what was queued.
SkeletonCurrentScope::~SkeletonCurrentScope() {
  Skeleton_CurrentInstance = saved;
  if (--g_scopeDepth > 0) return;
  // The queue is emptied into a local list before the first delete, so nothing done by a
  // destructor can change the list being walked.
  std::vector<CSkeletonInstance*> pending;
  pending.swap(g_pendingDeletes);
  for (CSkeletonInstance* p : pending) delete p;
}

// Takes ownership of the state. The queue does not look for duplicates, so a state must be handed
// over once only, and the caller must drop its pointer even when deletion is delayed.
void Skeleton_DeleteInstance(CSkeletonInstance* state) {
  if (!state) return;
  if (g_scopeDepth > 0) g_pendingDeletes.push_back(state);
  else delete state;
}

namespace {

constexpr int32_t kEventOther = 7, kAnimationUpdate = 58, kAnimationEvent = 59;

// Zero counts as positive, so a scale of 0 still gives a usable factor of 1 for mirroring.
float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

// Whether the point scan of an overlap stays within a bounded count of
// points (bounds from a file or a script may span the whole plane). Each
// side is bounded before the product, which then stays far inside 64 bits.
bool ScanFits(int64_t fromX, int64_t toX, int64_t fromY, int64_t toY) {
  // 2048 by 2048 points is exactly the limit and fits; 2049 by 2048 does not. An empty range fits
  // too, because the scan loops then run zero times.
  constexpr int64_t kPoints = int64_t(1) << 22;
  if (toX < fromX || toY < fromY) return true;
  const int64_t width = toX - fromX + 1, height = toY - fromY + 1;
  return width <= kPoints && height <= kPoints && width * height <= kPoints;
}

}  // namespace

SkeletonSpriteHold::SkeletonSpriteHold(CSkeletonSprite* sprite) : m_sprite(sprite) {
  if (m_sprite) m_sprite->Retain();
}

SkeletonSpriteHold::~SkeletonSpriteHold() {
  if (m_sprite) m_sprite->Release();
}

// Without a sprite or its data the state stays empty: m_skeleton is null, which is what the other
// methods test for.
CSkeletonInstance::CSkeletonInstance(void* skeletonSprite) : m_sprite(static_cast<CSkeletonSprite*>(skeletonSprite)) {
  if (m_sprite.get() && m_sprite.get()->Data()) Init();
}

CSkeletonInstance::~CSkeletonInstance() = default;

// The order matters: SetAnimation needs both m_skeleton and m_state, and the listener is in place
// before the first animation is set.
void CSkeletonInstance::Init() {
  const SkSkeletonData* data = m_sprite.get()->Data();
  m_skeleton = std::make_unique<SkSkeleton>(data);
  // Kept apart from the live root bone because Pose overwrites that bone's scale; each pose
  // multiplies the instance's scale onto these setup values.
  rootScaleX = data->bones[0].scaleX;
  rootScaleY = data->bones[0].scaleY;
  m_stateData = std::make_unique<SkStateData>();
  m_stateData->skeletonData = data;
  m_state = std::make_unique<SkAnimationState>(m_stateData.get());
  m_state->SetListener(Listener, this);
  if (!data->animations.empty()) SetAnimation(nullptr);
  // The skin goes in before the slots are reset, the same order SetSkin and CopyFrom keep.
  if (data->defaultSkin) m_skeleton->SetSkin(data->defaultSkin);
  m_skeleton->SetSlotsToSetupPose();
  // The bounds are worked out from the posed skeleton, so the world transforms are brought up to
  // date first, as in Pose and GetMinMax.
  m_skeleton->UpdateWorldTransform();
  m_bounds.Update(*m_skeleton);
}

// Builds a fresh state on the same skeleton sprite and replays the source's settings on it. The
// caller owns the result, which is empty when the source is. Of the tracks only track 0 carries
// over, and it is looked up by name.
CSkeletonInstance* CSkeletonInstance::CopyFrom(const CSkeletonInstance& o) {
  auto* c = new CSkeletonInstance(o.m_sprite.get());
  if (!c->m_skeleton || !o.m_skeleton) return c;
  if (const SkTrackEntry* e = o.m_state->GetCurrent(0)) c->SetAnimation(e->animation->name.c_str());
  c->m_skeleton->SetSkin(o.m_skeleton->skin ? o.m_skeleton->skin : c->m_skeleton->data->defaultSkin);
  c->m_skeleton->SetSlotsToSetupPose();
  // Each sprite-made attachment is cloned, and before the slots are filled: SetAttachment searches
  // the copy's own list, so its slots never point at attachments that die with the source.
  for (const SpriteMade& m : o.m_spriteMade) {
    SpriteMade made = {std::make_unique<SkAttachment>(*m.attachment), m.sprite, m.frame, m.xOrigin, m.yOrigin,
                       m.xscale, m.yscale, m.angle, m.alpha, m.colour};
    c->m_spriteMade.push_back(std::move(made));
  }
  for (size_t i = 0; i < o.m_skeleton->slots.size(); ++i) {
    const SkSlot& from = o.m_skeleton->slots[i];
    // Going by name finds the copy's own clone of a sprite-made attachment. An empty slot must be
    // cleared explicitly, since the reset above may have filled it.
    if (from.attachment) c->SetAttachment(from.data->name.c_str(), from.attachment->name.c_str(), false);
    else c->m_skeleton->slots[i].attachment = nullptr;
  }
  c->m_stateData->mixes = o.m_stateData->mixes;
  c->drawCollision = o.drawCollision;
  // Works back from the stored root to the arguments Pose was given. With a setup scale of 2 and
  // an xscale of -1.5, Pose stored 3 on the root and -1 on the skeleton; -1 * 3 / 2 gives -1.5
  // again. The angle was multiplied by both signs, and doing so twice cancels out.
  const SkBone& root = o.m_skeleton->bones[0];
  const float kx = o.m_skeleton->scaleX, ky = o.m_skeleton->scaleY;
  c->Pose(o.lastFrame, o.m_skeleton->x, o.m_skeleton->y, kx * root.scaleX / (o.rootScaleX != 0 ? o.rootScaleX : 1),
          ky * root.scaleY / (o.rootScaleY != 0 ? o.rootScaleY : 1), root.rotation * kx * ky, nullptr, nullptr);
  // The pose just made must not count as forward play, or the next Pose could take a lower frame
  // for a loop.
  c->lastDirection = 0;
  c->dirty = false;
  return c;
}

// ---- animation ----

bool CSkeletonInstance::SetAnimation(const char* name) {
  if (!m_skeleton) return false;
  const SkSkeletonData* data = m_skeleton->data;
  const SkAnimation* a = name ? data->FindAnimation(name) : data->animations.empty() ? nullptr : &data->animations[0];
  if (!a) return false;
  SkTrackEntry* entry = m_state->SetAnimation(0, a, true);
  animation = a;
  if (entry && entry->mixingFrom) return true;
  lastFrame = 0;
  return false;
}

bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track) {
  if (!m_skeleton || track < 0) return false;
  // Track 0 goes through SetAnimation so that the animation field and lastFrame stay in step with
  // it. On other tracks a null name sets nothing.
  if (track == 0) return SetAnimation(name);
  const SkAnimation* a = name ? m_skeleton->data->FindAnimation(name) : nullptr;
  // (a track past the limit takes nothing; the answer for a track other
  // than 0 is false either way)
  if (a) (void)m_state->SetAnimation(track, a, true);
  return false;
}

// Clearing track 0 leaves the animation field as it was. Pose then finds no entry there, counts
// zero frames and applies without advancing.
void CSkeletonInstance::ClearTrack(int32_t track) {
  if (m_state && track >= 0 && track < m_state->TrackCount()) m_state->ClearTrack(track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float seconds) {
  if (!m_skeleton || !from || !to) return;
  m_stateData->SetMix(m_skeleton->data->FindAnimation(from), m_skeleton->data->FindAnimation(to), seconds);
}

// The text belongs to the skeleton data, which m_sprite keeps alive as long as this state. A track
// with nothing on it gives an empty string.
const char* CSkeletonInstance::GetAnimationName(int32_t track) const {
  const SkTrackEntry* e = m_state ? m_state->GetCurrent(track) : nullptr;
  return e ? e->animation->name.c_str() : "";
}

int CSkeletonInstance::GetAnimationFrames(CSprite* sprite, int track) {
  const SkTrackEntry* e = m_state ? m_state->GetCurrent(track) : nullptr;
  if (!e) return 0;
  // Seconds times frames per second: 1.5 seconds at a rate of 30 make 45 frames.
  return Saturate_ToInt32(double(e->animation->duration) * Skeleton_AnimationRate(sprite));
}

// Measures in game frames, not at the sprite's playback rate that GetAnimationFrames and Pose use.
// At 30 per second, a track time of 0.5 in a two-second animation reads as frame 15.
float CSkeletonInstance::GetAnimationFrame(int32_t track) const {
  const float g = Skeleton_GameRate();
  const SkTrackEntry* e = m_state ? m_state->GetCurrent(track) : nullptr;
  if (g <= 0 || !e) return 0;
  return WrapFloat(e->trackTime * g, e->animation->duration * g);
}

void CSkeletonInstance::SetAnimationFrame(int32_t track, float frame) {
  const float g = Skeleton_GameRate();
  SkTrackEntry* e = m_state ? m_state->GetCurrent(track) : nullptr;
  // The rate is a divisor below, so a rate under 1 is turned away.
  if (g < 1 || !e) return;
  e->trackTime = WrapFloat(frame, e->animation->duration * g) / g;
  e->eventsLast = e->trackTime;  // a jump fires nothing on the way
  // Pose does nothing when its arguments equal the last ones; this flag makes the next call apply
  // the new track time anyway.
  dirty = true;
}

// ---- skins, slots, attachments ----

void CSkeletonInstance::SetSkin(const char* name) {
  if (!m_skeleton) return;
  const SkSkin* skin = name ? m_skeleton->data->FindSkin(name) : m_skeleton->data->defaultSkin;
  if (name && !skin) return;
  m_skeleton->SetSkin(skin);
  m_skeleton->SetSlotsToSetupPose();
}

const char* CSkeletonInstance::GetSkinName() const {
  return m_skeleton && m_skeleton->skin ? m_skeleton->skin->name.c_str() : "";
}

// Searches the current skin, then every skin of the data, then the sprite-made attachments, which
// match by name whatever the slot. The sprite-made ones are held by unique_ptr, so a returned
// pointer stays good when that list grows.
const SkAttachment* CSkeletonInstance::FindAttachment(const char* slotName, const char* name) const {
  if (!m_skeleton || !slotName || !name) return nullptr;
  const int32_t slot = m_skeleton->FindSlot(slotName);
  if (slot < 0) return nullptr;
  if (m_skeleton->skin)
    if (const SkAttachment* a = m_skeleton->skin->Get(slot, name)) return a;
  for (const auto& skin : m_skeleton->data->skins)
    if (const SkAttachment* a = skin->Get(slot, name)) return a;
  for (const SpriteMade& m : m_spriteMade)
    if (m.attachment->name == name) return m.attachment.get();
  return nullptr;
}

// Follows the search order of FindAttachment, except that spriteMadeOnly skips the skins and so
// reaches a sprite-made attachment whose name a skin also uses. A null name empties the slot; an
// unknown one leaves it alone. Among sprite-made attachments of equal name, the first made wins.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool spriteMadeOnly) {
  if (!m_skeleton || !slotName) return;
  const int32_t slot = m_skeleton->FindSlot(slotName);
  if (slot < 0) return;
  SkSlot& s = m_skeleton->slots[size_t(slot)];
  if (!name) {
    s.attachment = nullptr;
    return;
  }
  if (!spriteMadeOnly) {
    if (m_skeleton->skin)
      if (const SkAttachment* a = m_skeleton->skin->Get(slot, name)) {
        s.attachment = a;
        return;
      }
    for (const auto& skin : m_skeleton->data->skins)
      if (const SkAttachment* a = skin->Get(slot, name)) {
        s.attachment = a;
        return;
      }
  }
  for (const SpriteMade& m : m_spriteMade)
    if (m.attachment->name == name) {
      s.attachment = m.attachment.get();
      return;
    }
}

// An empty string stands for an unknown slot as well as for a slot that shows nothing.
const char* CSkeletonInstance::GetAttachmentName(const char* slotName) const {
  if (!m_skeleton || !slotName) return "";
  const int32_t slot = m_skeleton->FindSlot(slotName);
  if (slot < 0 || !m_skeleton->slots[size_t(slot)].attachment) return "";
  return m_skeleton->slots[size_t(slot)].attachment->name.c_str();
}

// Only adds the attachment to this state's list; no slot shows it until SetAttachment is called
// with its name.
bool CSkeletonInstance::CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float xOrigin,
                                         float yOrigin, float xscale, float yscale, float angle, uint32_t colour,
                                         float alpha) {
  if (!m_skeleton || !sprite || !name) return false;
  const char* spriteName = sprite->m_pName ? sprite->m_pName : "";
  // Wraps the frame into range, negatives included: with 4 frames, -1 gives (-1 + 4) % 4 = 3 and 5
  // gives 1. The check for zero frames comes first because the remainder would divide by zero.
  TPageEntry* e = sprite->m_numFrames > 0 ? sprite->GetPageEntry(((frame % sprite->m_numFrames) + sprite->m_numFrames) %
                                                                  sprite->m_numFrames)
                                          : nullptr;
  const TextureRecord* tex = e ? GR_Texture_Get(e->texture) : nullptr;
  if (!e || !tex) {
    DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
    return false;
  }
  // Cropping only earns a warning, and the attachment is still made from the trimmed source size.
  if (e->sourceWidth != e->boundWidth || e->sourceHeight != e->boundHeight)
    ErrorConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n", spriteName);
  SkAtlasRegion region;
  region.name = name;
  region.width = region.originalWidth = e->sourceWidth;
  region.height = region.originalHeight = e->sourceHeight;
  // The texture's scales turn texel positions into texture coordinates: at a uScale of 1/256, a
  // sourceX of 64 becomes 0.25.
  region.u = float(e->sourceX) * tex->uScale;
  region.v = float(e->sourceY) * tex->vScale;
  region.u2 = float(e->sourceX + e->sourceWidth) * tex->uScale;
  region.v2 = float(e->sourceY + e->sourceHeight) * tex->vScale;
  auto a = std::make_unique<SkAttachment>();
  a->type = SkAttachmentType::Region;
  a->name = a->path = name;
  a->width = float(e->sourceWidth), a->height = float(e->sourceHeight);
  a->scaleX = xscale, a->scaleY = yscale;
  a->x = xOrigin - float(e->targetX), a->y = yOrigin - float(e->targetY);
  a->rotation = angle;
  // Red sits in the lowest byte, then green, then blue, so 0x0000FF is pure red. The top byte is
  // ignored; alpha comes from its own argument.
  a->colour = {float(colour & 0xFF) / 255, float((colour >> 8) & 0xFF) / 255, float((colour >> 16) & 0xFF) / 255,
               alpha};
  SkRegion_UpdateOffset(a.get(), &region);
  // There is no atlas page behind this attachment, so it carries the texture directly.
  a->page = -1;
  a->texture = e->texture;
  m_spriteMade.push_back({std::move(a), sprite->m_index, frame, xOrigin, yOrigin, xscale, yscale, angle, alpha, colour});
  return true;
}

// Packs the colour with red lowest and the top byte always 0xFF, whatever the slot's alpha; pure
// red gives 0xFF0000FF. An unknown slot reads as opaque white. Components are clamped first so
// that none can spill into its neighbour's byte.
uint32_t CSkeletonInstance::GetSlotColour(const char* slotName) const {
  const int32_t slot = m_skeleton && slotName ? m_skeleton->FindSlot(slotName) : -1;
  if (slot < 0) return 0xFFFFFFFFu;
  const SkColour& c = m_skeleton->slots[size_t(slot)].colour;
  const auto byte = [](float v) { return uint32_t(Saturate_ToInt32(double(std::clamp(v, 0.0f, 1.0f)) * 255)); };
  return 0xFF000000u + (byte(c.b) << 16) + (byte(c.g) << 8) + byte(c.r);
}

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const {
  const int32_t slot = m_skeleton && slotName ? m_skeleton->FindSlot(slotName) : -1;
  return slot < 0 ? 1.0f : m_skeleton->slots[size_t(slot)].colour.a;
}

// Alpha is left as it is; SetSlotAlpha changes that on its own.
void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour) {
  const int32_t slot = m_skeleton && slotName ? m_skeleton->FindSlot(slotName) : -1;
  if (slot < 0) return;
  SkColour& c = m_skeleton->slots[size_t(slot)].colour;
  c.r = float(colour & 0xFF) / 255, c.g = float((colour >> 8) & 0xFF) / 255, c.b = float((colour >> 16) & 0xFF) / 255;
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha) {
  const int32_t slot = m_skeleton && slotName ? m_skeleton->FindSlot(slotName) : -1;
  if (slot >= 0) m_skeleton->slots[size_t(slot)].colour.a = alpha;
}

// Reads the setup values shared through the sprite, not the live pose that GetBoneState reads. The
// bone and the map are both checked before the map is cleared, so a failed call leaves its entries
// alone.
bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t map) const {
  const int32_t bone = m_skeleton && boneName ? m_skeleton->FindBone(boneName) : -1;
  if (bone < 0 || !DS_MapGet(map)) return false;
  const SkBoneData& d = m_skeleton->data->bones[size_t(bone)];
  DS_MapClear(map);
  DS_MapAddReal(map, "length", d.length);
  DS_MapAddReal(map, "x", d.x);
  DS_MapAddReal(map, "y", d.y);
  DS_MapAddReal(map, "angle", d.rotation);
  DS_MapAddReal(map, "xscale", d.scaleX);
  DS_MapAddReal(map, "yscale", d.scaleY);
  // The root has no parent and gets an empty string here, whereas GetBoneState leaves the key out
  // for it.
  DS_MapAddString(map, "parent", d.parent >= 0 ? m_skeleton->data->bones[size_t(d.parent)].name.c_str() : "");
  return true;
}

bool SkBoneMapValues::Read(int32_t map) {
  // The order must match the enum in the header, because its values index this table, value and
  // has alike.
  static const char* const kKeys[kCount] = {"length", "x", "y", "angle", "xscale", "yscale"};
  // Copies of the values, converted once the map is let go: a value's
  // valueOf may destroy the map or the skeleton.
  StoredReals reals;
  // Where each key's value sits in reals, or -1 for a missing key, since missing keys add nothing
  // there. A map with only "x" and "angle" gives -1, 0, -1, 1, -1, -1.
  int slot[kCount];
  DS_Lock();
  CDS_Map* m = DS_MapGet(map);
  for (int i = 0; i < kCount; ++i) {
    slot[i] = -1;
    if (!m) continue;
    RValue k = RValue_Real(0);
    k.InitString(kKeys[i]);
    if (const RValuePair* p = m->Find(&k)) {
      slot[i] = int(reals.Size());
      reals.Add(&p->value);
    }
    RValue_Free(&k);
  }
  DS_Unlock();
  if (!m) return false;
  reals.Convert(StoredReals::AS_VALUE);
  for (int i = 0; i < kCount; ++i) {
    has[i] = slot[i] >= 0;
    if (has[i]) value[i] = float(reals.Real(size_t(slot[i])));
  }
  return true;
}

namespace {
// A key missing from the map leaves the bone's field unchanged, so a script can set just some of
// them.
void Take(const SkBoneMapValues& v, int i, float* to) {
  if (v.has[i]) *to = v.value[i];
}
}  // namespace

bool CSkeletonInstance::SetBoneData(const char* boneName, const SkBoneMapValues& v) {
  const int32_t bone = m_skeleton && boneName ? m_skeleton->FindBone(boneName) : -1;
  if (bone < 0) return false;
  // The setup values belong to the sprite: every instance of it sees them.
  auto& d = const_cast<SkBoneData&>(m_skeleton->data->bones[size_t(bone)]);
  Take(v, SkBoneMapValues::kLength, &d.length);
  Take(v, SkBoneMapValues::kX, &d.x);
  Take(v, SkBoneMapValues::kY, &d.y);
  Take(v, SkBoneMapValues::kAngle, &d.rotation);
  Take(v, SkBoneMapValues::kXScale, &d.scaleX);
  Take(v, SkBoneMapValues::kYScale, &d.scaleY);
  return true;
}

bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t map) const {
  const int32_t bone = m_skeleton && boneName ? m_skeleton->FindBone(boneName) : -1;
  if (bone < 0 || !DS_MapGet(map)) return false;
  const SkBone& b = m_skeleton->bones[size_t(bone)];
  DS_MapClear(map);
  DS_MapAddReal(map, "x", b.x);
  DS_MapAddReal(map, "y", b.y);
  DS_MapAddReal(map, "angle", b.rotation);
  DS_MapAddReal(map, "xscale", b.scaleX);
  DS_MapAddReal(map, "yscale", b.scaleY);
  DS_MapAddReal(map, "worldX", b.worldX);
  DS_MapAddReal(map, "worldY", b.worldY);
  DS_MapAddReal(map, "worldAngleX", b.WorldRotationX());
  DS_MapAddReal(map, "worldAngleY", b.WorldRotationY());
  DS_MapAddReal(map, "worldScaleX", b.WorldScaleX());
  DS_MapAddReal(map, "worldScaleY", b.WorldScaleY());
  // The rotation the bone was last drawn with, constraints included.
  SkBone applied = b;
  // Worked out on a copy, so that asking does not alter the live bone.
  if (!applied.appliedValid) m_skeleton->UpdateAppliedTransform(applied);
  DS_MapAddReal(map, "appliedAngle", applied.arotation);
  if (b.parent >= 0) DS_MapAddString(map, "parent", m_skeleton->bones[size_t(b.parent)].data->name.c_str());
  return true;
}

// Writes the local values only; the world transform follows at the next update. Any length in the
// map is ignored, as length is a setup value. On the root bone, Pose overwrites the scale and
// rotation whenever it applies.
bool CSkeletonInstance::SetBoneState(const char* boneName, const SkBoneMapValues& v) {
  const int32_t bone = m_skeleton && boneName ? m_skeleton->FindBone(boneName) : -1;
  if (bone < 0) return false;
  SkBone& b = m_skeleton->bones[size_t(bone)];
  Take(v, SkBoneMapValues::kX, &b.x);
  Take(v, SkBoneMapValues::kY, &b.y);
  Take(v, SkBoneMapValues::kAngle, &b.rotation);
  Take(v, SkBoneMapValues::kXScale, &b.scaleX);
  Take(v, SkBoneMapValues::kYScale, &b.scaleY);
  return true;
}

// ---- posing ----

void CSkeletonInstance::Listener(void* user, int32_t track, const SkFiredEvent& event) {
  (void)user;
  const SkeletonWorldHooks& world = Skeleton_WorldHooks();
  // With no current instance there is nobody to send the event to, and it is dropped.
  if (!Skeleton_CurrentInstance || !event.data || !world.performEvent) return;
  // A string keyed on this event takes precedence over the event's default one.
  const char* text = event.hasString ? event.stringValue.c_str() : event.data->stringValue.c_str();
  // Each entry is a key, a number and a text; a null text means the number is the value.
  const int32_t map = DS_MapCreateFromPairs(5, "name", 0.0, event.data->name.c_str(), "track", double(track),
                                            static_cast<const char*>(nullptr), "integer", double(event.intValue),
                                            static_cast<const char*>(nullptr), "float", double(event.floatValue),
                                            static_cast<const char*>(nullptr), "string", 0.0, text);
  // The map lives for the event; the script may destroy it and make its
  // own under its index, which stays.
  const DSMadeMap made = DS_MapMade(map);
  if (world.setEventData) world.setEventData(map);
  world.performEvent(Skeleton_CurrentInstance, kEventOther, kAnimationEvent);
  DS_MapDestroyMade(made);
  // The map is gone by now, so scripts must no longer be pointed at it.
  if (world.setEventData) world.setEventData(-1);
}

void CSkeletonInstance::Pose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* inst,
                             CSprite* sprite) {
  if (!m_skeleton) return;
  SkSkeleton& sk = *m_skeleton;
  SkBone& root = sk.bones[0];
  // The scale is split in two: its size goes onto the root bone and its sign onto the skeleton as
  // a mirror factor.
  const float sx = rootScaleX * xscale, sy = rootScaleY * yscale;
  const float kx = Sign(sx), ky = Sign(sy);
  // The root turns so that the skeleton follows the angle the way sprites
  // do, mirrored or not.
  const float rotation = angle * kx * ky;
  // Compares with exactly the values stored at the end of the last applied pose. If nothing
  // changed, a call without an instance ends here, while one with an instance still goes on to
  // Animation Update.
  const bool same = !dirty && frame == lastFrame && x == sk.x && y == sk.y && std::fabs(sx) == root.scaleX &&
                    std::fabs(sy) == root.scaleY && kx == sk.scaleX && ky == sk.scaleY && rotation == root.rotation;
  if (same && !inst) return;
  // Posing again while the animation is being applied (a script of one of
  // its events draws or tests the instance) would advance and apply it a
  // second time, firing events without end: the pose being made stands.
  if (m_phase == Phase::Applying) return;
  if (!same) {
    if (!sprite && inst) sprite = Sprite_Data(inst->i_spriteindex);
    const SkTrackEntry* track0 = m_state->GetCurrent(0);
    const float frames = track0 ? track0->animation->duration * Skeleton_AnimationRate(sprite) : 0;
    if (frames > 0) {
      float now = WrapFloat(frame, frames);
      const float old = WrapFloat(lastFrame, frames);
      // Direction of play, taken only from steps shorter than half the animation; a longer jump
      // may be a loop and counts as 0.
      const int32_t direction = std::fabs(now - old) < frames / 2 ? (now > old ? 1 : now < old ? -1 : 0) : 0;
      // Playing forwards, a lower frame means the animation looped. With 10 frames, going from 9
      // to 1 turns now into 11, so the step is 2 frames on rather than 8 back.
      if (lastDirection > 0 && now < old) now += frames;
      lastDirection = direction;
      // Catches a jump from the last frame to the first when no forward direction is known: with
      // 10 frames, 9 to 0 becomes 9 to 10.
      if (old - now >= frames - 1) now += frames;
      // The step as a share of the whole animation, turned into seconds: 2 of 10 frames in a
      // one-second animation advance it by 0.2.
      m_state->Update((now - old) / frames * (animation ? animation->duration : 0));
    }
    {
      PhaseScope applying(m_phase, Phase::Applying);
      m_state->Apply(sk);
    }
    lastFrame = frame;
    // The root is written after Apply, so that the instance's transform wins over whatever the
    // animation put on that bone.
    sk.x = x, sk.y = y, sk.scaleX = kx, sk.scaleY = ky;
    root.scaleX = std::fabs(sx), root.scaleY = std::fabs(sy);
    root.rotation = rotation;
    dirty = false;
  }
  // Animation Update runs a script, which may draw this instance again
  // (posing this state inside its own update: not run a second time),
  // delete the sprite or destroy the instance. The state and its skeleton
  // outlive that: states are deleted after the outermost scope, and the
  // state holds its skeleton's share.
  if (inst && m_phase == Phase::Idle) {
    const SkeletonWorldHooks& world = Skeleton_WorldHooks();
    PhaseScope updating(m_phase, Phase::Updating);
    if (world.performEvent) world.performEvent(inst, kEventOther, kAnimationUpdate);
  }
  // World transforms come after Animation Update, so bones that its script moved with SetBoneState
  // already show in this pose and its bounds.
  sk.UpdateWorldTransform();
  m_bounds.Update(sk);
}

void CSkeletonInstance::PoseAtTime(float seconds, float x, float y, float xscale, float yscale, float angle) {
  if (!m_skeleton) return;
  const float duration = animation ? animation->duration : 0;
  const SkTrackEntry* track0 = m_state->GetCurrent(0);
  const float frames = track0 ? track0->animation->duration * Skeleton_AnimationRate(nullptr) : 0;
  // Rounds to the nearest whole frame: 0.5 of 2 seconds at 60 frames gives floor(15 + 0.5) = 15.
  // Times that round to the same frame pose identically, and Pose then skips the work.
  const float frame = duration > 0 ? std::floor(seconds / duration * frames + 0.5f) : 0;
  Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
}

// Refreshes the transforms and bounds without advancing the animation. When there are no bounding
// boxes it returns false and leaves the outputs untouched.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
  if (!m_skeleton) return false;
  m_skeleton->UpdateWorldTransform();
  m_bounds.Update(*m_skeleton);
  if (m_bounds.boxes.empty()) return false;
  *minX = m_bounds.minX, *minY = m_bounds.minY, *maxX = m_bounds.maxX, *maxY = m_bounds.maxY;
  return true;
}

// Refreshes the bounds, which GetBoundingBox does not do, so call this before reading the boxes
// one by one.
int32_t CSkeletonInstance::GetBoundingBoxCount() {
  if (!m_skeleton) return 0;
  m_bounds.Update(*m_skeleton);
  return int32_t(m_bounds.boxes.size());
}

// Points are written as x, y pairs with no limit, so the array needs room for twice the count: a
// four-cornered box writes 8 floats. Pass null points first to learn the count.
bool CSkeletonInstance::GetBoundingBox(int32_t n, const char** name, int32_t* count, float* points) {
  if (!m_skeleton || n < 0 || size_t(n) >= m_bounds.boxes.size()) return false;
  if (name) *name = m_bounds.boxes[size_t(n)]->name.c_str();
  const std::vector<float>& p = m_bounds.polygons[size_t(n)];
  if (count) *count = int32_t(p.size() / 2);
  if (points) std::copy(p.begin(), p.end(), points);
  return true;
}

// ---- what the world asks ----

// Collision work poses with the instance's pose arguments only: Animation
// Update belongs to drawing, and a test made inside that event must not
// run it again. The animation's own events still go to the instance.
void CSkeletonInstance::PoseInstance(CInstance* inst) {
  // The caller must already hold a SkeletonCurrentScope for inst: events fired by the pose go to
  // that instance, and the scope keeps this state alive if a script drops it.
  CSprite* sprite = Sprite_Data(inst->i_spriteindex);
  const float frames = float(GetAnimationFrames(sprite, 0));
  Pose(WrapFloat(inst->i_imageindex, frames), inst->i_x, inst->i_y, inst->i_imagescalex, inst->i_imagescaley,
       inst->i_imageangle, nullptr, sprite);
}

bool CSkeletonInstance::ComputeBoundingBox(CInstance* inst, int32_t box[4]) {
  SkeletonCurrentScope scope(inst);
  if (!m_skeleton) return false;
  PoseInstance(inst);
  if (m_bounds.boxes.empty()) return false;
  // Fills left, top, right and bottom. Half is added for rounding, and the saturating conversion
  // keeps bounds far off the plane within 32 bits.
  box[0] = Saturate_ToInt32(double(m_bounds.minX) + 0.5);
  box[1] = Saturate_ToInt32(double(m_bounds.minY) + 0.5);
  box[2] = Saturate_ToInt32(double(m_bounds.maxX) + 0.5);
  box[3] = Saturate_ToInt32(double(m_bounds.maxY) + 0.5);
  return true;
}

bool CSkeletonInstance::CollisionPoint(CInstance* inst, float x, float y) {
  SkeletonCurrentScope scope(inst);
  if (!m_skeleton) return false;
  PoseInstance(inst);
  return m_bounds.ContainsPoint(x, y) != nullptr;
}

bool CSkeletonInstance::CollisionLine(CInstance* inst, float x1, float y1, float x2, float y2) {
  SkeletonCurrentScope scope(inst);
  if (!m_skeleton) return false;
  PoseInstance(inst);
  // A segment lying wholly inside a box crosses no edge, so one end is tested as well. One is
  // enough: if only the other end were inside, an edge would be crossed.
  return m_bounds.IntersectsSegment(x1, y1, x2, y2) != nullptr || m_bounds.ContainsPoint(x1, y1) != nullptr;
}

bool CSkeletonInstance::CollisionRectangle(CInstance* inst, float x1, float y1, float x2, float y2) {
  SkeletonCurrentScope scope(inst);
  if (!m_skeleton) return false;
  PoseInstance(inst);
  if (m_bounds.IntersectsSegment(x1, y1, x2, y2) || m_bounds.IntersectsSegment(x1, y1, x2, y1) ||
      m_bounds.IntersectsSegment(x2, y1, x2, y2) || m_bounds.IntersectsSegment(x2, y2, x1, y2) ||
      m_bounds.IntersectsSegment(x1, y2, x1, y1))
    return true;
  // No edges cross: one shape may still hold the other whole.
  if (m_bounds.ContainsPoint(x1, y1)) return true;
  // The corners may come in any order. With no edges crossing, a polygon is either all inside the
  // rectangle or all outside, so its first point settles it.
  const float left = std::fmin(x1, x2), right = std::fmax(x1, x2), top = std::fmin(y1, y2), bottom = std::fmax(y1, y2);
  for (const std::vector<float>& p : m_bounds.polygons)
    if (p.size() >= 2 && p[0] >= left && p[0] <= right && p[1] >= top && p[1] <= bottom) return true;
  return false;
}

bool CSkeletonInstance::CollisionEllipse(CInstance* inst, float x1, float y1, float x2, float y2) {
  SkeletonCurrentScope scope(inst);
  if (!m_skeleton) return false;
  PoseInstance(inst);
  if (m_bounds.boxes.empty()) return false;
  const int32_t left = Saturate_ToInt32(std::fmin(x1, x2)), right = Saturate_ToInt32(std::fmax(x1, x2));
  const int32_t top = Saturate_ToInt32(std::fmin(y1, y2)), bottom = Saturate_ToInt32(std::fmax(y1, y2));
  // Summed in 64 bits, because two large 32-bit edges could overflow.
  const int64_t cx = (int64_t(left) + right) / 2, cy = (int64_t(top) + bottom) / 2;
  const float rx = float((int64_t(right) - left) / 2), ry = float((int64_t(bottom) - top) / 2);
  // A box less than 2 wide or high halves to a radius of 0, which would be divided by below.
  if (rx <= 0 || ry <= 0) return false;
  // The scan covers only the overlap of the ellipse's box and the skeleton's bounds. If they do
  // not meet, from exceeds to and the loops do nothing.
  const int64_t fromX = Saturate_ToInt32(std::fmax(m_bounds.minX, float(left)));
  const int64_t toX = Saturate_ToInt32(std::fmin(m_bounds.maxX, float(right)));
  const int64_t fromY = Saturate_ToInt32(std::fmax(m_bounds.minY, float(top)));
  const int64_t toY = Saturate_ToInt32(std::fmin(m_bounds.maxY, float(bottom)));
  if (!ScanFits(fromX, toX, fromY, toY)) return true;  // boxes overlap over more than a scan can cover
  // The counters are 64 bits wide, since toX can be the largest 32-bit value and a 32-bit counter
  // could not step past it to end the loop.
  for (int64_t px = fromX; px <= toX; ++px)
    for (int64_t py = fromY; py <= toY; ++py) {
      // Distances are scaled by the radii, making the ellipse a unit circle. For edges 10 and 30
      // the centre is 20 and the radius 10, so x = 30 gives exactly 1 and still counts.
      const float dx = float(px - cx) / rx, dy = float(py - cy) / ry;
      if (dx * dx + dy * dy <= 1 && m_bounds.ContainsPoint(float(px), float(py))) return true;
    }
  return false;
}

bool CSkeletonInstance::CollisionSkeleton(CInstance* inst, CInstance* other) {
  CSkeletonInstance* o = other ? other->GetSkeletonAnimation() : nullptr;
  if (!m_skeleton || !o || !o->m_skeleton) return false;
  SkeletonCurrentScope scope(inst);
  PoseInstance(inst);
  {
    // Events fired by the second pose go to the other instance. The outer scope remains open
    // through the whole comparison, so o outlives any script that drops it.
    SkeletonCurrentScope otherScope(other);
    o->PoseInstance(other);
  }
  for (const std::vector<float>& p : o->m_bounds.polygons) {
    const size_t n = p.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      // Joins the last point back to the first to close the polygon: with 4 points, i = 3 gives j
      // = 0.
      const size_t j = (i + 1) % n;
      if (m_bounds.IntersectsSegment(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1])) return true;
    }
  }
  // No edges cross: one skeleton's box may still lie wholly inside the
  // other's.
  for (const std::vector<float>& p : o->m_bounds.polygons)
    if (p.size() >= 2 && m_bounds.ContainsPoint(p[0], p[1])) return true;
  // The containment test is needed both ways round, since either skeleton may be the one enclosed.
  for (const std::vector<float>& p : m_bounds.polygons)
    if (p.size() >= 2 && o->m_bounds.ContainsPoint(p[0], p[1])) return true;
  return false;
}

bool CSkeletonInstance::CollisionSprite(CInstance* inst, CSprite* sprite, int32_t frame, const InstanceBBox& box,
                                        int32_t x, int32_t y, float xscale, float yscale, float angle) {
  SkeletonCurrentScope scope(inst);
  if (!m_skeleton || !sprite || sprite->m_numFrames <= 0) return false;
  PoseInstance(inst);
  // A sprite scaled to zero on either axis has no area to touch.
  if (m_bounds.boxes.empty() || xscale == 0 || yscale == 0) return false;
  // The sprite's shape: its mask where it collides by its pixels, else
  // its whole frame (the scan keeps to its box).
  sprite->ExpandMasks(frame);
  // The last argument says whether the sprite is turned; angles under 0.0001 count as unturned.
  const SpriteShapeMapper shape(*sprite, sprite->m_precise ? sprite->MaskOf(frame) : nullptr, x, y, xscale, yscale,
                                angle, std::fabs(angle) >= 0.0001f);
  // Points of the overlap of the two boxes that both shapes hold.
  const int64_t fromX = Saturate_ToInt32(std::fmax(m_bounds.minX, float(box.left)));
  const int64_t toX = Saturate_ToInt32(std::fmin(m_bounds.maxX, float(box.right)));
  const int64_t fromY = Saturate_ToInt32(std::fmax(m_bounds.minY, float(box.top)));
  const int64_t toY = Saturate_ToInt32(std::fmin(m_bounds.maxY, float(box.bottom)));
  if (!ScanFits(fromX, toX, fromY, toY)) return true;  // boxes overlap over more than a scan can cover
  // Scans whole positions and stops at the first one that lies in both shapes; the sprite is asked
  // first, and the polygons only where it is solid.
  for (int64_t py = fromY; py <= toY; ++py)
    for (int64_t px = fromX; px <= toX; ++px)
      if (shape.Solid(float(px), float(py)) && m_bounds.ContainsPoint(float(px), float(py))) return true;
  return false;
}
