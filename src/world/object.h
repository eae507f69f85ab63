// Objects.
#pragma once

// Frees the per-event object lists.
void Object_FreeEventLists();
// Frees every object.
void Object_FreeAll();
