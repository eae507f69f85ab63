// Drawing sequence elements of room layers: the element's transform goes
// into the world matrix, then the sequence's tracks are walked in step with
// the evaluation nodes the frame's update left, each node's matrix applied
// to its track and its sub-tracks. Graphic tracks draw their sprite, sequence
// tracks the nested sequence at its own head, instance tracks the instances
// the sequence made; clip-mask tracks draw their subject where their mask
// draws, through the stencil. Every path leaves the world matrix, the track
// stack and the nine render states a clip mask uses as it found them.
#pragma once

class CLayer;
struct CLayerSequenceElement;

void Layer_DrawSequence(const int area[4], CLayer* layer, CLayerSequenceElement* element);

