// Port names a person understands: the stable name of a USB adapter and the
// host and port of a network port in the port list's tooltip, the sentence
// on access rights after a port we may not open, and the address and reason
// after a network port that could not be reached.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "configtool/res/dialogs.h"
#include "configtool/serial/posix_serial.h"
#include "pages_fixture.h"

namespace k470::test {
namespace {

namespace fs = std::filesystem;

// A /dev of our own: two USB adapters (the first with two links), a modem
// without one.
class FakeDevTest : public PagesTest {
 public:
  // Builds a device tree under the settings directory. Empty files stand for the devices, and
  // relative links under serial/by-id point back to them, one of them to the missing ttyUSB9.
  void SetUp() override {
    PagesTest::SetUp();
    dev = settingsDir + "/dev";
    fs::create_directories(dev + "/serial/by-id");
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0"}) std::ofstream(dev + "/" + name) << "";
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-Corvane_K475_Data_A1B2-if00-port0");
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-Corvane_K475_Data_A1B2-if01-port0");
    fs::create_symlink("../../ttyUSB1", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_X9-if00-port0");
    fs::create_symlink("../../ttyUSB9", dev + "/serial/by-id/usb-Gone-if00-port0");
  }
  // Root of the fake tree; set in SetUp.
  std::string dev;
};

// Each port name is compared with the stable name expected for it; an empty string means no stable
// name. Of the two links to ttyUSB0, the if00 link is the expected answer.
TEST_F(FakeDevTest, TheStableNameIsFoundByTheDeviceBehindThePortName) {
  const std::string first = dev + "/serial/by-id/usb-Corvane_K475_Data_A1B2-if00-port0";
  struct Case {
    std::string portName;
    std::string stable;
  };
  const Case cases[] = {
      {dev + "/ttyUSB0", first},
      {"ttyUSB0", first},  // a bare name lives below the device root
      {dev + "/ttyUSB1", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_X9-if00-port0"},
      {"COM1", ""},     // ttyS0: no link
      {"ttyACM0", ""},  // no link
      {"ttyUSB7", ""},  // no such device
      {first, ""},      // named by its stable name already
  };
  // The failing port name is streamed into the message, so it shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(FindStablePortName(c.portName, dev), c.stable) << c.portName;
  // Without the directory (no USB adapter ever plugged in): nothing.
  fs::remove_all(dev + "/serial");
  // Removing serial/by-id must give an empty result, not an error.
  EXPECT_EQ(FindStablePortName(dev + "/ttyUSB0", dev), "");
}

// The callback given to Start points the General page at the fake tree, so the lookups for the
// list use it.
TEST_F(FakeDevTest, ThePortListKeepsTheDeviceNamesAndShowsTheStableNameAsTooltip) {
  AddPort(dev + "/ttyUSB0");
  AddPort("ttyACM0");
  Start("com0", [&] { General().SetDeviceRoot(dev); });
  QComboBox* list = Combo(General(), IDC_GEN_PORT_LIST);
  ASSERT_EQ(ListTexts(General(), IDC_GEN_PORT_LIST), (std::vector<std::string>{dev + "/ttyUSB0", "ttyACM0"}));
  // The tooltip is the device name, a line break, then the stable name after its label.
  EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString().toStdString(),
            dev + "/ttyUSB0\nDauerhafter Name: " + dev + "/serial/by-id/usb-Corvane_K475_Data_A1B2-if00-port0");
  // A port without a stable name has no tooltip data at all, not an empty string.
  EXPECT_FALSE(list->itemData(1, Qt::ToolTipRole).isValid());
}

// The group lookup is passed in as a stub: dialout for /dev/pts/3, root for /dev/pts/4, and empty
// for any other device.
TEST(AccessHintTest, OnlyAPermissionErrorGetsTheSentenceAndRootsGroupIsNoAdvice) {
  auto groupOf = [](const std::string& device) -> std::string {
    if (device == "/dev/pts/3") return "dialout";
    if (device == "/dev/pts/4") return "root";
    return "";
  };
  struct Case {
    OpenError error;
    int err;
    const char* device;
    const char* hint;
  };
  // EACCES and EPERM both count as a rights problem. A device of group root, or of no known group,
  // gets the ask-the-administrator sentence instead of the group advice. Any other errno, any
  // other kind of error, or an empty device gives no sentence.
  const Case cases[] = {
      {OpenError::AccessDenied, EACCES, "/dev/pts/3",
       "Das Gerät /dev/pts/3 gehört der Gruppe „dialout“; Mitglied werden Sie mit „sudo usermod -aG dialout "
       "$USER“ und einer neuen Anmeldung."},
      {OpenError::AccessDenied, EPERM, "/dev/pts/3",
       "Das Gerät /dev/pts/3 gehört der Gruppe „dialout“; Mitglied werden Sie mit „sudo usermod -aG dialout "
       "$USER“ und einer neuen Anmeldung."},
      {OpenError::AccessDenied, EACCES, "/dev/pts/4",
       "Sie haben keine Rechte, das Gerät /dev/pts/4 zu öffnen; bitten Sie Ihren Systemverwalter um Zugriff."},
      {OpenError::AccessDenied, EACCES, "/dev/rfcomm0",
       "Sie haben keine Rechte, das Gerät /dev/rfcomm0 zu öffnen; bitten Sie Ihren Systemverwalter um Zugriff."},
      // Denied for another reason (a lock of another program): not a matter of rights.
      {OpenError::AccessDenied, EBUSY, "/dev/pts/3", ""},
      {OpenError::AccessDenied, 0, "/dev/pts/3", ""},
      {OpenError::InUse, EACCES, "/dev/pts/3", ""},
      {OpenError::NotFound, ENOENT, "/dev/pts/3", ""},
      {OpenError::AccessDenied, EACCES, "", ""},
  };
  for (const Case& c : cases) {
    OpenFailure failure;
    failure.error = c.error;
    failure.sysErrno = c.err;
    failure.device = c.device;
    EXPECT_EQ(AccessHint(failure, groupOf), c.hint) << c.device << " " << c.err;
  }
}

// mkdtemp replaces the XXXXXX in the pattern in place, so pattern then names the new directory.
TEST(AccessHintTest, TheGroupIsThatOfTheDeviceFile) {
  char pattern[] = "/tmp/k470-hint-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string device = std::string(pattern) + "/ttyUSB0";
  std::ofstream(device) << "";
  OpenFailure failure;
  failure.error = OpenError::AccessDenied;
  failure.sysErrno = EACCES;
  failure.device = device;
  // The group of a real file, which the one-argument AccessHint must agree with.
  const std::string group = DeviceGroup(device);
  ASSERT_FALSE(group.empty());
  const std::string hint = AccessHint(failure);
  if (group == "root") {
    EXPECT_NE(hint.find("Systemverwalter"), std::string::npos) << hint;
  } else {
    EXPECT_NE(hint.find("„" + group + "“"), std::string::npos) << hint;
  }
  // Removes the temporary directory and the file inside it.
  fs::remove_all(pattern);
}

// Of the four entries, the second and third are network ports. The IPv6 host is shown without its
// brackets, and ?lines=ignore adds the sentence about DSR and CTS.
TEST_F(PagesTest, ANetworkPortShowsItsHostAndPortInTheList) {
  AddPort("/dev/virtual-usb0");
  AddPort("rfc2217://gateway.lan:2001");
  AddPort("rfc2217://[fd00::7]:4001?lines=ignore");
  AddPort("rfc2217://serial-gateway.workshop.example:4002?lines=ignore");
  Start("com0");
  QComboBox* list = Combo(General(), IDC_GEN_PORT_LIST);
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->itemData(1, Qt::ToolTipRole).toString().toStdString(),
            "rfc2217://gateway.lan:2001\nNetzwerk-Anschluß (RFC 2217): Rechner gateway.lan, Port 2001");
  EXPECT_EQ(list->itemData(2, Qt::ToolTipRole).toString().toStdString(),
            "rfc2217://[fd00::7]:4001?lines=ignore\nNetzwerk-Anschluß (RFC 2217): Rechner fd00::7, Port 4001\n"
            "DSR und CTS gelten als eingeschaltet.");
  // The opened list shows the longest name whole, though the box is narrow.
  const QString longest = QString::fromStdString(ListTexts(General(), IDC_GEN_PORT_LIST)[3]);
  // The list view is wider than the longest entry's text and wider than the box itself.
  EXPECT_GT(list->view()->minimumWidth(), list->view()->fontMetrics().horizontalAdvance(longest));
  EXPECT_GT(list->view()->minimumWidth(), list->width());
}

TEST(NetworkHintTest, TheAddressAndTheReason) {
  struct Case {
    NetworkFailure network;
    int err;
    int timeoutMs;
    const char* serverText;
    std::string hint;
  };
  // The prefix shared by every hint about an unreachable network port; the address is the
  // failure's device.
  const std::string to = "Die Verbindung zu gw:2001 kam nicht zustande: ";
  // A timeout is given in seconds with a decimal comma: 3000 ms gives "3 s" and 1500 ms gives "1,5
  // s". A closed connection quotes the server's text when there is one. Other gives the errno
  // number and strerror.
  const Case cases[] = {
      {NetworkFailure::None, 0, 0, "", ""},
      {NetworkFailure::UnknownHost, 0, 0, "", to + "der Rechnername ist unbekannt."},
      {NetworkFailure::Refused, ECONNREFUSED, 0, "",
       to + "der Rechner hat sie abgewiesen, an diesem Port wartet kein Dienst."},
      {NetworkFailure::Unreachable, EHOSTUNREACH, 0, "", to + "der Rechner ist nicht erreichbar."},
      {NetworkFailure::TimedOut, ETIMEDOUT, 3000, "", to + "keine Antwort innerhalb von 3 s."},
      {NetworkFailure::TimedOut, ETIMEDOUT, 1500, "", to + "keine Antwort innerhalb von 1,5 s."},
      {NetworkFailure::NotRfc2217, 0, 0, "",
       to + "der Dienst an diesem Port beherrscht die Anschlußsteuerung nach RFC 2217 nicht."},
      {NetworkFailure::Closed, 0, 0, "", to + "der Server hat die Verbindung beendet."},
      {NetworkFailure::Closed, 0, 0, "Port already in use",
       to + "der Server hat die Verbindung mit der Meldung „Port already in use“ beendet."},
      {NetworkFailure::Other, EMFILE, 0, "",
       to + "Systemfehler " + std::to_string(EMFILE) + " (" + strerror(EMFILE) + ")."},
  };
  for (const Case& c : cases) {
    OpenFailure failure;
    // Closed is paired with InUse, and every other case with NoConnection. No network failure gets
    // the rights sentence.
    failure.error = c.network == NetworkFailure::Closed ? OpenError::InUse : OpenError::NoConnection;
    failure.network = c.network;
    failure.sysErrno = c.err;
    failure.timeoutMs = c.timeoutMs;
    failure.serverText = c.serverText;
    failure.device = "gw:2001";
    EXPECT_EQ(NetworkHint(failure), c.hint) << static_cast<int>(c.network);
    EXPECT_EQ(AccessHint(failure), "");
  }
  // A bad address quotes the device string as given and shows the expected form.
  OpenFailure bad;
  bad.error = OpenError::NoConnection;
  bad.network = NetworkFailure::BadAddress;
  bad.device = "rfc2217://gw";
  EXPECT_EQ(NetworkHint(bad),
            "„rfc2217://gw“ ist keine gültige Netzwerk-Adresse; sie lautet rfc2217://RECHNER:PORT, wahlweise mit "
            "?lines=ignore.");
}

// The failure is tied to the URL, but the hint names refused.device, the host and port without the
// scheme.
TEST_F(PagesTest, ANetworkPortThatCannotBeReachedIsNamedWithTheReason) {
  OpenFailure refused;
  refused.error = OpenError::NoConnection;
  refused.network = NetworkFailure::Refused;
  refused.sysErrno = ECONNREFUSED;
  refused.device = "gateway.lan:2001";
  AddPort("rfc2217://gateway.lan:2001");
  system.Fail("rfc2217://gateway.lan:2001", refused);
  const std::string hint =
      "Die Verbindung zu gateway.lan:2001 kam nicht zustande: der Rechner hat sie abgewiesen, an diesem Port "
      "wartet kein Dienst.";

  // The search at start: no port could be opened.
  Start();
  // At start, the hint follows the no-port text, and the link ends in LINK_NO_PORT.
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(kNoPortAvailable) + " " + hint});
  EXPECT_EQ(sheet->GetPort().GetState(), LINK_NO_PORT);

  // Chosen by hand.
  host.ClearMessageBoxes();
  // Chosen by hand, the same hint follows the port-not-available text instead.
  ChoosePort("rfc2217://gateway.lan:2001");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(kPortNotAvailable) + " " + hint});
}

}  // namespace
}  // namespace k470::test
