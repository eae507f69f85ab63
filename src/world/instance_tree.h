// The collision tree of instance bounding boxes (the parts instances use).
#pragma once

class CInstance;

// Links an instance whose bounding box changed into the moved list.
void InstanceTree_MarkMoved(CInstance* inst);
// Takes the instance out of the tree and its moved lists.
void InstanceTree_Remove(CInstance* inst);
// Whether the world keeps every instance in the tree, solid or not.
bool InstanceTree_KeepsAllInstances();

// Drops the tree and its lists.
void InstanceTree_Reset();
