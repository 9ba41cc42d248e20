/*
 * Checks the reading of single events and the walk through a channel. The first test compares
 * whole anchors from a table of XML texts, including events that must give none. The second fills
 * a fake log newest first and looks at which records come back, in what order, and what ends the
 * reading.
 */
#include "perception/persistence_events.hpp"

#include <gtest/gtest.h>

#include "organs/fake_event_log.hpp"

namespace quorv::substrate {
namespace {

using organs::PersistenceAnchor;

// The EventID carries an attribute and spaces around its number, so the table also checks that
// both are tolerated.
std::string event(std::uint64_t record, std::string_view id, std::string_view data) {
  return "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><EventID Qualifiers='16384'> " +
         std::string(id) + " </EventID><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData>" + std::string(data) + "</EventData></Event>";
}

TEST(AnchorFromEvent, ServicesTasksAndConsumers) {
  struct Case {
    std::string xml;
    std::optional<PersistenceAnchor> anchor;
  };
  // The expected anchors list label, record, autostart, account and source in that order. Account
  // is 0 for the system, 1 for another account and 2 when the event names none, as for NoAccount.
  // Svc has no StartType and gets autostart 0. A consumer's label joins class, name and namespace;
  // the bare one has no class to put in front.
  const Case cases[] = {
      {event(7, "7045",
             "<Data Name='ServiceName'>Updater</Data><Data Name='StartType'>auto start</Data>"
             "<Data Name='AccountName'>LocalSystem</Data>"),
       PersistenceAnchor{"Updater", 7, 1, 0, 0}},
      {event(8, "7045",
             "<Data Name=\"ServiceName\">Pilote</Data><Data Name=\"StartType\">démarrage à la demande</Data>"
             "<Data Name=\"AccountName\">NT AUTHORITY\\SYSTÈME</Data>"),
       PersistenceAnchor{"Pilote", 8, 0, 0, 0}},
      {event(9, "7045", "<Data Name='ServiceName'>NoAccount</Data><Data Name='StartType'>system start</Data>"),
       PersistenceAnchor{"NoAccount", 9, 1, 2, 0}},
      {event(10, "7045", "<Data Name='ServiceName'>Svc</Data><Data Name='AccountName'>.\\alice</Data>"),
       PersistenceAnchor{"Svc", 10, 0, 1, 0}},
      {event(11, "106", "<Data Name='TaskName'>\\Vendor\\Update</Data><Data Name='UserContext'>PC\\alice</Data>"),
       PersistenceAnchor{"\\Vendor\\Update", 11, 0, 1, 1}},
      {event(12, "106", "<Data Name='TaskName'>\\T</Data><Data Name='UserContext'>NT AUTHORITY\\System</Data>"),
       PersistenceAnchor{"\\T", 12, 0, 0, 1}},
      {event(13, "5861",
             "<UserData><Operation_ESStoConsumerBinding><ESS>root\\subscription</ESS>"
             "<CONSUMER>CommandLineEventConsumer=\"evil\"</CONSUMER></Operation_ESStoConsumerBinding></UserData>"),
       PersistenceAnchor{"CommandLineEventConsumer : evil (root\\subscription)", 13, 1, 0, 3}},
      {event(14, "5861", "<CONSUMER>\"bare\"</CONSUMER>"), PersistenceAnchor{"\"bare\"", 14, 1, 0, 3}},
      {event(15, "7045", "<Data Name='ImagePath'>x.exe</Data>"), std::nullopt},  // no ServiceName
      {event(16, "7040", "<Data Name='ServiceName'>Other</Data>"), std::nullopt},
      {"<Event><EventID>7045</EventID><EventRecordID>-3</EventRecordID><Data Name='ServiceName'>S</Data></Event>",
       std::nullopt},
      {"<Event><EventID>7045</EventID><Data Name='ServiceName'>S</Data></Event>", std::nullopt},
  };
  // The whole anchor is compared, so a field filled in by mistake fails as well as a missing one.
  for (const Case& c : cases) EXPECT_EQ(anchor_from_event(c.xml), c.anchor) << c.xml;
}

TEST(ChannelAnchors, NewestFirstDownToTheThresholdReturnedOldestFirst) {
  organs::FakeEventLog log;
  auto& events = log.channels["System"];
  // Counted down because the reader expects the newest event at the front.
  for (std::uint64_t record = 200; record >= 1; --record)
    events.push_back(event(record, "7045", "<Data Name='ServiceName'>s" + std::to_string(record) + "</Data>"));

  // 200 new events, 16 a batch: four batches, the newest 64.
  const std::vector<PersistenceAnchor> newest = channel_anchors(log, PERSISTENCE_CHANNELS[0], 0);
  ASSERT_EQ(newest.size(), 64u);
  // The newest 64 of 200 run from 200 - 64 + 1 = 137 to 200; front being the lowest shows that the
  // order was reversed.
  EXPECT_EQ(newest.front().record, 137u);
  EXPECT_EQ(newest.back().record, 200u);

  // A record at the threshold stops the reading; a skipped event does not.
  events.insert(events.begin() + 2, event(0, "7045", "<Data Name='ImagePath'>x</Data>"));
  // The walk meets 200, 199, the inserted event, 198 and then 197. The inserted event has record
  // 0, below the threshold, but without a ServiceName it gives no anchor and is skipped; if it
  // ended the walk, 198 would be lost.
  const std::vector<PersistenceAnchor> since = channel_anchors(log, PERSISTENCE_CHANNELS[0], 197);
  ASSERT_EQ(since.size(), 3u);
  EXPECT_EQ(since.front().label, "s198");
  // The fake has no events under the task channel's path, and the result is an empty list, the
  // same as for a channel with nothing new.
  EXPECT_TRUE(channel_anchors(log, PERSISTENCE_CHANNELS[1], 0).empty()) << "a channel that cannot be opened";
}

}  // namespace
}  // namespace quorv::substrate
