// The constraints of our own skeleton runtime: IK (one bone turned toward
// a target, or a parent and child bent to reach it), transform (bones
// pulled toward another bone's rotation, position, scale and shear) and
// path (bones laid along a path attachment), and the update order that
// interleaves them with the bones they read and move.
#pragma once
#include "anim/skeleton_pose.h"

// Orders bones and constraints into the skeleton's update cache: the
// constraints by their order, each after the bones it reads, the bones
// below a constrained bone again after it, then every bone not yet placed.
void SkConstraints_BuildUpdateCache(SkSkeleton& skeleton);

void SkConstraints_ApplyIk(SkSkeleton& skeleton, const SkIkConstraint& constraint);
void SkConstraints_ApplyTransform(SkSkeleton& skeleton, const SkTransformConstraint& constraint);
void SkConstraints_ApplyPath(SkSkeleton& skeleton, const SkPathConstraint& constraint);

// Cross-fades the constraint values of `to` from those of `from` by alpha
// (0 keeps `from`); bend directions and switches are `to`'s.
void SkConstraints_Mix(SkConstraints& to, const SkConstraints& from, float alpha);
