#include "configtool/protocol/quality_history.h"

#include <algorithm>
#include <cstdint>

#include "configtool/protocol/station_data.h"

namespace k470 {

const char* LinkEventName(LinkEventKind kind) {
  switch (kind) {
    case LinkEventKind::LinkUp:
      return "link_up";
    case LinkEventKind::LinkDown:
      return "link_down";
    case LinkEventKind::PartnerChanged:
      return "partner_changed";
  }
  return "";
}

CQualityHistory::CQualityHistory(size_t capacity) : capacity_(std::max<size_t>(capacity, 2)) {}

void CQualityHistory::Clear() {
  samples_.clear();
  events_.clear();
  markers_.clear();
  havePrevious_ = false;
  previousLinked_ = false;
  previousPartner_.clear();
}

void CQualityHistory::NoteEvent(uint64_t timeMs, LinkEventKind kind, const std::string& partner) {
  events_.push_back({timeMs, kind, partner});
  if (events_.size() > kMaxEvents) events_.pop_front();
}

void CQualityHistory::AddSample(uint64_t timeMs, int32_t radioState, int32_t fieldStrength, int32_t quality,
                                const std::string& partner) {
  const bool linked = radioState == RADIO_LINKED;
  if (linked && (!havePrevious_ || !previousLinked_)) {
    NoteEvent(timeMs, LinkEventKind::LinkUp, partner);
  } else if (!linked && havePrevious_ && previousLinked_) {
    NoteEvent(timeMs, LinkEventKind::LinkDown, std::string());
  } else if (linked && !partner.empty() && !previousPartner_.empty() && partner != previousPartner_) {
    NoteEvent(timeMs, LinkEventKind::PartnerChanged, partner);
  }
  havePrevious_ = true;
  previousLinked_ = linked;
  // A name not read yet is no change of partner once it comes.
  if (!linked || !partner.empty()) previousPartner_ = linked ? partner : std::string();

  QualitySample sample;
  sample.startMs = sample.endMs = timeMs;
  sample.radioState = radioState;
  sample.partner = linked ? partner : std::string();
  sample.fieldStrength = fieldStrength;
  sample.quality = quality;
  sample.minFieldStrength = fieldStrength;
  sample.minQuality = quality;
  samples_.push_back(sample);
  ++added_;

  if (!markers_.empty()) {
    QualityMarker& marker = markers_.back();
    if (marker.samples == 0) {
      marker.minFieldStrength = fieldStrength;
      marker.minQuality = quality;
    }
    ++marker.samples;
    marker.fieldStrengthSum += fieldStrength;
    marker.qualitySum += quality;
    marker.minFieldStrength = std::min(marker.minFieldStrength, fieldStrength);
    marker.minQuality = std::min(marker.minQuality, quality);
  }
  if (samples_.size() > capacity_) Thin();
}

std::string CQualityHistory::SetMarker(uint64_t timeMs, const std::string& label) {
  QualityMarker marker;
  marker.timeMs = timeMs;
  marker.label = label.empty() ? "Position " + std::to_string(markers_.size() + 1) : label;
  markers_.push_back(marker);
  return markers_.back().label;
}

void CQualityHistory::Thin() {
  // Merged among the samples older than the whole span; only when the
  // bound is too small for the span itself does the span give way too.
  const uint64_t newest = samples_.back().endMs;
  size_t old = 0;
  while (old < samples_.size() && samples_[old].endMs + kWholeSpanMs < newest) ++old;
  const size_t limit = old >= 2 ? old : samples_.size();
  // Two neighbours that stand for as many polls as each other, the finest
  // such pair and of those the oldest: like the carries of a binary
  // counter, the history grows coarser with age and every merged sample
  // stands for a power of two of polls. Only when no such pair is left does
  // the pair with the fewest polls together go.
  size_t best = SIZE_MAX;
  uint32_t bestPolls = UINT32_MAX;
  for (size_t i = 0; i + 1 < limit; ++i) {
    if (samples_[i].polls == samples_[i + 1].polls && samples_[i].polls < bestPolls) {
      bestPolls = samples_[i].polls;
      best = i;
    }
  }
  if (best == SIZE_MAX) {
    uint64_t fewest = UINT64_MAX;
    for (size_t i = 0; i + 1 < limit; ++i) {
      const uint64_t polls = uint64_t{samples_[i].polls} + samples_[i + 1].polls;
      if (polls < fewest) {
        fewest = polls;
        best = i;
      }
    }
  }
  QualitySample& a = samples_[best];
  const QualitySample& b = samples_[best + 1];
  const double total = static_cast<double>(a.polls) + b.polls;
  a.fieldStrength = (a.fieldStrength * a.polls + b.fieldStrength * b.polls) / total;
  a.quality = (a.quality * a.polls + b.quality * b.polls) / total;
  a.minFieldStrength = std::min(a.minFieldStrength, b.minFieldStrength);
  a.minQuality = std::min(a.minQuality, b.minQuality);
  a.endMs = b.endMs;
  a.radioState = b.radioState;
  a.partner = b.partner;
  a.polls += b.polls;
  samples_.erase(samples_.begin() + static_cast<std::ptrdiff_t>(best) + 1);
}

}  // namespace k470
