// Sequence drawing without a window: the walk over tracks and evaluation
// nodes, and the render states a clip mask changes and puts back.
#include "anim/anim_fixture.h"
#include "anim/track_eval.h"
#include "draw/sequence_draw.h"
#include "gfx/render_state_manager.h"
#include "world/room_layers.h"

namespace {

// Checks that drawing a clip mask sequence leaves the render states as they were. A test sets some
// states, takes a snapshot, then builds a sequence and its evaluation nodes by hand and draws it
// through a layer element. A second snapshot must equal the first. The snapshot has to come before
// the draw, because the render state manager is global and keeps no earlier copy for the test.
class SequenceDrawTest : public AnimTest {
 protected:
  // The order here is the order of the values in States(), so a mismatch at index 0 is the stencil
  // reference and one at index 4 the colour write mask.
  static constexpr int kStates[9] = {kRS_StencilRef,        kRS_StencilEnable, kRS_StencilFunc,
                                     kRS_StencilPass,       kRS_ColourWriteEnable, kRS_ZWriteEnable,
                                     kRS_AlphaTestEnable,   kRS_AlphaRef,      kRS_AlphaFunc};
  std::vector<int> States() const {
    std::vector<int> v;
    for (int s : kStates) v.push_back(g_RenderStateManager.GetRenderState(s));
    return v;
  }

  // A sequence with a clip mask holding the given children, played by an
  // instance whose nodes are laid out as evaluation would.
  CSequenceInstance* ClipMaskSequence(std::initializer_list<int32_t> childKinds) {
    CSequence* s = CSequenceManager::CreateSequence();
    s->length = 10;
    CSequenceBaseTrack* clip = SequenceTrack_New(TRACK_CLIPMASK);
    s->AddTrack(clip);
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    inst->sequenceIndex = s->index;
    auto* clipNode = new TrackEvalNode();
    clipNode->track = clip;
    inst->firstEvalNode = clipNode;
    // The cursor points at the link to fill next, so children keep their given order without a
    // special case for the first: with a mask and a subject, activeTracks leads to the mask's node
    // and that node's next to the subject's.
    TrackEvalNode** cursor = &clipNode->activeTracks;
    for (int32_t kind : childKinds) {
      CSequenceBaseTrack* child = SequenceTrack_New(kind);
      clip->AddChild(child);
      auto* n = new TrackEvalNode();
      n->track = child;
      n->parent = clipNode;
      *cursor = n;
      cursor = &n->next;
    }
    return inst;
  }
  // The element refers to the instance by index, not by pointer, so the instance must come from
  // the sequence manager.
  void Draw(CSequenceInstance* inst) {
    CLayer layer;
    CLayerSequenceElement* e = Layer_NewSequenceElement();
    e->m_instanceId = inst->index;
    const int area[4] = {0, 0, 100, 100};
    Layer_DrawSequence(area, &layer, e);
  }
};

TEST_F(SequenceDrawTest, AClipMaskLeavesTheNineStatesAsItFoundThem) {
  g_RenderStateManager.SetRenderState(kRS_AlphaTestEnable, 0);
  g_RenderStateManager.SetRenderState(kRS_ColourWriteEnable, 15);
  g_RenderStateManager.SetRenderState(kRS_StencilEnable, 0);
  const std::vector<int> before = States();
  // Compared with its starting value rather than zero, so the check is that the draw pops as many
  // tracks as it pushes.
  const int32_t depth = TrackStack_Depth();
  Draw(ClipMaskSequence({TRACK_CLIPMASK_MASK, TRACK_CLIPMASK_SUBJECT}));
  EXPECT_EQ(States(), before);
  EXPECT_EQ(TrackStack_Depth(), depth);
}

TEST_F(SequenceDrawTest, AClipMaskWithoutItsSubjectDrawsNothingAndChangesNothing) {
  // The 9 becomes the first value of the snapshot, so a draw that left a different reference
  // behind would fail the comparison.
  g_RenderStateManager.SetRenderState(kRS_StencilRef, 9);
  const std::vector<int> before = States();
  Draw(ClipMaskSequence({TRACK_CLIPMASK_MASK}));
  EXPECT_EQ(States(), before);
}

}  // namespace
