// A reference checker of the collector: at every collection, once its
// marking is done (GC_SetMarkCheck), it walks the heap by its own reading of
// every object's references (the cells, an array's elements, and the native
// fields of each kind of object: sequences, their instances, tracks,
// keyframe stores, keyframes, keys, evaluation nodes, curves and channels,
// instances, function objects, data structures) and names every object it
// reaches that the collection is about to free, with the object and the
// reference that reached it. Such an object is either a field its holder's
// Mark does not mark, a store into an older holder that the write barrier
// did not see, or a value a holder outside the object graph keeps without
// a hold of its own. The walk starts from the global object, the oldest
// generation's remembered set, the write targets, the arrays kept whole by
// a count held outside the graph and the thrown value, and from every
// holder outside the graph read from its own record (camera and layer
// script slots, the unhandled-exception handler, the rooms' instance lists,
// the carried instances, the tables of sequences and curves, the sprites'
// sequences, the data structures, the code entries' statics) rather than
// from the collector's root container, which it never reads. It also names
// a release of a hold its holder never took (GCRoots_UnheldReleases), and
// every native object's member (Property object) held anywhere but in its
// own object's cell: one a script could hold after its object is gone.
//
// The findings are written to standard error as they are made, each line
// beginning "GC reference check: ".
#pragma once
#include <string>
#include <vector>

class GCReferenceCheck {
 public:
  // Starts checking every collection; the findings gather until the check
  // ends (at most `most` of them are kept).
  explicit GCReferenceCheck(size_t most = 20);
  ~GCReferenceCheck();
  GCReferenceCheck(const GCReferenceCheck&) = delete;
  GCReferenceCheck& operator=(const GCReferenceCheck&) = delete;

  const std::vector<std::string>& Findings() const;
  // The collections checked.
  long long Collections() const;
};
