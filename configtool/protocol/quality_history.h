// CQualityHistory: the radio link's field strength and quality over the
// session, for everything that shows or exports them (the quality window,
// k470ctl watch --csv). The session adds a sample at every quality answer
// while the link is up and at every status answer while it is not, so a
// night without link shows as samples too.
//
// Memory is bounded by a fixed number of samples. The most recent hour is
// kept whole; once the bound is reached, neighbouring older samples are
// merged (mean and minimum of both, the span of both), neighbours that
// stand for as many polls as each other and the finest of them first, so
// the history grows coarser with age and still reaches back to its first
// sample. Nothing is dropped.
//
// Link state changes are events of their own (link up, link down, partner
// changed), never thinned. Markers ("Position 1", ...) split the history
// into stretches; each marker keeps the mean and minimum of the samples
// added from it until the next one, counted as the samples come in, so
// thinning does not change them.
//
// Pure: times are the caller's (the host's clock, virtual in tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace k470 {

struct QualitySample {
  uint64_t startMs = 0;  // time of the first poll it stands for
  uint64_t endMs = 0;    // time of the last one (= startMs for a single poll)
  int32_t radioState = 0;  // RADIO_* of the last poll it stands for
  std::string partner;     // the partner's name at the last poll ("" without link)
  // One poll: the values as read; several: their mean and their minimum.
  double fieldStrength = 0;
  double quality = 0;
  int32_t minFieldStrength = 0;
  int32_t minQuality = 0;
  uint32_t polls = 1;  // how many polls were merged into it
};

enum class LinkEventKind { LinkUp, LinkDown, PartnerChanged };

struct LinkEvent {
  uint64_t timeMs = 0;
  LinkEventKind kind = LinkEventKind::LinkUp;
  std::string partner;  // the partner after the event ("" for link down)
};

struct QualityMarker {
  uint64_t timeMs = 0;
  std::string label;  // "Position N" unless the user named it
  // Of the samples added from this marker until the next one.
  uint32_t samples = 0;
  double fieldStrengthSum = 0;
  double qualitySum = 0;
  int32_t minFieldStrength = 0;
  int32_t minQuality = 0;
  double MeanFieldStrength() const { return samples == 0 ? 0.0 : fieldStrengthSum / samples; }
  double MeanQuality() const { return samples == 0 ? 0.0 : qualitySum / samples; }
};

const char* LinkEventName(LinkEventKind kind);

class CQualityHistory {
 public:
  // The span kept at full resolution, and the default bound on samples:
  // an hour at one poll a second (placement cadence) fits whole.
  static constexpr uint64_t kWholeSpanMs = 60ull * 60 * 1000;
  static constexpr size_t kDefaultCapacity = 4096;
  // Events are few (a link that flaps every poll gives two a poll); past
  // this bound the oldest go, so a broken link cannot grow memory either.
  static constexpr size_t kMaxEvents = 4096;

  explicit CQualityHistory(size_t capacity = kDefaultCapacity);

  // One poll's figures. A change of the radio state or the partner against
  // the previous poll is recorded as an event at this time.
  void AddSample(uint64_t timeMs, int32_t radioState, int32_t fieldStrength, int32_t quality,
                 const std::string& partner);
  // Starts a stretch; an empty label becomes "Position N" (N counts the
  // markers). Returns the label used.
  std::string SetMarker(uint64_t timeMs, const std::string& label = std::string());
  void Clear();

  const std::deque<QualitySample>& Samples() const { return samples_; }
  const std::deque<LinkEvent>& Events() const { return events_; }
  const std::vector<QualityMarker>& Markers() const { return markers_; }
  // Samples ever added (grows by one with each AddSample; thinning does not
  // lower it), so a reader can tell that a new one has come.
  uint64_t Added() const { return added_; }
  size_t Capacity() const { return capacity_; }

 private:
  void Thin();
  void NoteEvent(uint64_t timeMs, LinkEventKind kind, const std::string& partner);

  size_t capacity_;
  std::deque<QualitySample> samples_;
  std::deque<LinkEvent> events_;
  std::vector<QualityMarker> markers_;
  uint64_t added_ = 0;
  bool havePrevious_ = false;
  bool previousLinked_ = false;
  std::string previousPartner_;
};

}  // namespace k470
