// The link-quality history: what thinning keeps (span, bound, the last hour
// whole, means and minimums of what was merged), markers and link events.
// Times are given by the test; nothing waits.
#include "configtool/protocol/quality_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "configtool/protocol/station_data.h"

namespace k470 {
namespace {

constexpr uint64_t kCadenceMs = 5000;

// A field strength and a quality that differ from poll to poll, so a mean
// or minimum taken over the wrong polls shows.
int32_t FieldAt(uint64_t poll) { return static_cast<int32_t>((poll * 37) % 101); }
int32_t QualityAt(uint64_t poll) { return static_cast<int32_t>((poll * 13 + 7) % 64); }

void Feed(CQualityHistory& history, uint64_t polls) {
  for (uint64_t i = 0; i < polls; ++i) {
    history.AddSample(i * kCadenceMs, RADIO_LINKED, FieldAt(i), QualityAt(i), "Zentrale");
  }
}

// Each sample stands for the polls from its start to its end: its mean and
// minimum are theirs, and together the samples cover every poll once.
void ExpectSamplesStandForTheirPolls(const CQualityHistory& history, uint64_t polls) {
  uint64_t next = 0;
  for (const QualitySample& sample : history.Samples()) {
    ASSERT_EQ(sample.startMs, next * kCadenceMs);
    ASSERT_EQ(sample.endMs, (next + sample.polls - 1) * kCadenceMs);
    double field = 0;
    double quality = 0;
    int32_t minField = INT32_MAX;
    int32_t minQuality = INT32_MAX;
    for (uint64_t i = next; i < next + sample.polls; ++i) {
      field += FieldAt(i);
      quality += QualityAt(i);
      minField = std::min(minField, FieldAt(i));
      minQuality = std::min(minQuality, QualityAt(i));
    }
    EXPECT_NEAR(sample.fieldStrength, field / sample.polls, 1e-9) << sample.startMs;
    EXPECT_NEAR(sample.quality, quality / sample.polls, 1e-9) << sample.startMs;
    EXPECT_EQ(sample.minFieldStrength, minField) << sample.startMs;
    EXPECT_EQ(sample.minQuality, minQuality) << sample.startMs;
    next += sample.polls;
  }
  EXPECT_EQ(next, polls);
}

TEST(QualityHistoryTest, ADayAtTheUsualCadenceStaysBoundedKeepsItsSpanAndTheLastHourWhole) {
  CQualityHistory history;
  const uint64_t polls = 24 * 3600 * 1000 / kCadenceMs;
  Feed(history, polls);
  EXPECT_LE(history.Samples().size(), history.Capacity());
  EXPECT_EQ(history.Added(), polls);
  ASSERT_NO_FATAL_FAILURE(ExpectSamplesStandForTheirPolls(history, polls));
  // The last hour poll by poll.
  const uint64_t last = (polls - 1) * kCadenceMs;
  for (const QualitySample& sample : history.Samples()) {
    if (sample.endMs + CQualityHistory::kWholeSpanMs >= last) {
      EXPECT_EQ(sample.polls, 1u) << sample.startMs;
    }
  }
  // Coarser with age, never finer: no sample stands for more polls than
  // one before it.
  for (size_t i = 1; i < history.Samples().size(); ++i) {
    EXPECT_LE(history.Samples()[i].polls, history.Samples()[i - 1].polls) << i;
  }
}

// Bounds from one too small for an hour to ones that only just fill.
TEST(QualityHistoryTest, ABoundSmallerThanTheWholeSpanStillHoldsAndNothingIsDropped) {
  for (const size_t capacity : {2u, 3u, 50u, 719u, 720u}) {
    CQualityHistory history(capacity);
    const uint64_t polls = 3 * 720;
    Feed(history, polls);
    EXPECT_LE(history.Samples().size(), capacity) << capacity;
    ASSERT_NO_FATAL_FAILURE(ExpectSamplesStandForTheirPolls(history, polls)) << capacity;
  }
}

TEST(QualityHistoryTest, EachMarkerHasTheMeanAndMinimumOfItsOwnStretchWhateverIsThinned) {
  // A bound of 8 thins all the time; the markers do not notice.
  CQualityHistory history(8);
  history.AddSample(0, RADIO_LINKED, 5, 1, "Zentrale");  // before any marker: counted nowhere
  EXPECT_EQ(history.SetMarker(1000), "Position 1");
  for (int32_t value : {40, 60, 50}) history.AddSample(2000, RADIO_LINKED, value, value / 2, "Zentrale");
  EXPECT_EQ(history.SetMarker(3000, "Fenster"), "Fenster");
  EXPECT_EQ(history.SetMarker(4000), "Position 3");
  for (int i = 0; i < 20; ++i) history.AddSample(5000 + i, RADIO_LINKED, 80 + i % 3, 30, "Zentrale");
  // A link lost at a spot is that spot's minimum.
  history.AddSample(6000, RADIO_NO_LINK, 0, 0, "");

  const std::vector<QualityMarker>& markers = history.Markers();
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].samples, 3u);
  EXPECT_DOUBLE_EQ(markers[0].MeanFieldStrength(), 50.0);
  EXPECT_EQ(markers[0].minFieldStrength, 40);
  EXPECT_DOUBLE_EQ(markers[0].MeanQuality(), 25.0);
  EXPECT_EQ(markers[0].minQuality, 20);
  EXPECT_EQ(markers[1].label, "Fenster");
  EXPECT_EQ(markers[1].samples, 0u);
  EXPECT_EQ(markers[2].samples, 21u);
  EXPECT_NEAR(markers[2].MeanFieldStrength(), (7 * 80 + 7 * 81 + 6 * 82) / 21.0, 1e-9);
  EXPECT_EQ(markers[2].minFieldStrength, 0);
  EXPECT_EQ(markers[2].minQuality, 0);
  EXPECT_EQ(markers[2].timeMs, 4000u);
}

TEST(QualityHistoryTest, LinkStateChangesBecomeEvents) {
  struct Poll {
    int32_t state;
    const char* partner;
  };
  struct Case {
    const char* what;
    std::vector<Poll> polls;
    std::vector<std::pair<LinkEventKind, std::string>> events;
  };
  using K = LinkEventKind;
  const Case cases[] = {
      {"linked all along", {{RADIO_LINKED, "A"}, {RADIO_LINKED, "A"}}, {{K::LinkUp, "A"}}},
      {"never linked", {{RADIO_NO_LINK, ""}, {RADIO_UNREGISTERED, ""}, {RADIO_UNKNOWN, ""}}, {}},
      {"down and up again",
       {{RADIO_NO_LINK, ""}, {RADIO_LINKED, "A"}, {RADIO_NO_LINK, ""}, {RADIO_NO_LINK, ""}, {RADIO_LINKED, "A"}},
       {{K::LinkUp, "A"}, {K::LinkDown, ""}, {K::LinkUp, "A"}}},
      {"another partner without the link going down",
       {{RADIO_LINKED, "A"}, {RADIO_LINKED, "B"}, {RADIO_LINKED, "B"}},
       {{K::LinkUp, "A"}, {K::PartnerChanged, "B"}}},
      // The partner's name comes a moment after the link: learning it is no change.
      {"name read late", {{RADIO_LINKED, ""}, {RADIO_LINKED, "A"}, {RADIO_LINKED, "B"}},
       {{K::LinkUp, ""}, {K::PartnerChanged, "B"}}},
      // Up again with another partner: the link up names it.
      {"back with another", {{RADIO_LINKED, "A"}, {RADIO_NO_LINK, ""}, {RADIO_LINKED, "B"}},
       {{K::LinkUp, "A"}, {K::LinkDown, ""}, {K::LinkUp, "B"}}},
  };
  for (const Case& c : cases) {
    CQualityHistory history;
    uint64_t t = 0;
    for (const Poll& poll : c.polls) history.AddSample(t += 1000, poll.state, 50, 20, poll.partner);
    std::vector<std::pair<LinkEventKind, std::string>> got;
    for (const LinkEvent& event : history.Events()) got.emplace_back(event.kind, event.partner);
    EXPECT_EQ(got, c.events) << c.what;
  }
}

TEST(QualityHistoryTest, AFlappingLinkCannotGrowTheEventsWithoutBound) {
  CQualityHistory history(16);
  for (uint64_t i = 0; i < 3 * CQualityHistory::kMaxEvents; ++i) {
    history.AddSample(i * 1000, i % 2 == 0 ? RADIO_LINKED : RADIO_NO_LINK, 10, 10, "A");
  }
  EXPECT_EQ(history.Events().size(), CQualityHistory::kMaxEvents);
  // The newest are the ones kept.
  EXPECT_EQ(history.Events().back().timeMs, (3 * CQualityHistory::kMaxEvents - 1) * 1000);
}

}  // namespace
}  // namespace k470
