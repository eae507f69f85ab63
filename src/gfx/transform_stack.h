// 3D mode, the draw depth of 2D drawing, view and projection setters, the
// world-matrix transforms and a stack of saved world matrices.
#pragma once

void GR_3D_SetMode(bool on);
void GR_3D_SetDepth(float z);
// The z at which 2D drawing places its vertices.
float GR_3D_GetDepth();
void GR_3D_SetProjection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup, float yup,
                         float zup);
void GR_3D_SetProjectionExt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                            float yup, float zup, float angle, float aspect, float znear, float zfar);
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);
// True after the orthographic setter, false after the perspective ones.
bool GR_3D_Is2DProjection();
void GR_3D_Set2DProjection(bool on);
void GR_3D_TransformVertex(float* x, float* y, float* z);
void GR_3D_TransformSetIdentity();
void GR_3D_TransformSetTranslation(float x, float y, float z);
void GR_3D_TransformAddTranslation(float x, float y, float z);
void GR_3D_TransformSetScaling(float x, float y, float z);
void GR_3D_TransformAddScaling(float x, float y, float z);
void GR_3D_TransformSetRotationX(float angle);
void GR_3D_TransformSetRotationY(float angle);
void GR_3D_TransformSetRotationZ(float angle);
void GR_3D_TransformAddRotationX(float angle);
void GR_3D_TransformAddRotationY(float angle);
void GR_3D_TransformAddRotationZ(float angle);
void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle);
void GR_3D_TransformStackClear();
bool GR_3D_TransformStackPush();
bool GR_3D_TransformStackPop();
bool GR_3D_TransformStackTop();
bool GR_3D_TransformStackDiscard();
bool GR_3D_TransformStackEmpty();
