// A reference checker of the collector: at every collection, once its
// marking is done (GC_SetMarkCheck), it walks the heap from the collector's
// roots by its own reading of every object's references (the cells, an
// array's elements, and the native fields of each kind of object: sequences,
// their instances, tracks, keyframe stores, keyframes, keys, evaluation
// nodes, curves and channels, instances, function objects, containers), and
// names every object it reaches that the collection is about to free, with
// the object and the reference that reached it. Such an object is either a
// field its holder's Mark does not mark, or a store into an older holder
// that the write barrier did not see. It also names every native object's
// member (Property object) held anywhere but in its own object's cell:
// one a script could hold after its object is gone.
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
