// Pagora run as a process against a scripted listener and sms-sandbox: what it
// prints, how it exits, and the bytes that reach the gateway; and zcom reg,
// with which a user points Pagora at a gateway.
#include "cli/pagora.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include "cli/config.h"
#include "gateway/commandline/transport.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/gateway/fixture.h"
#include "tests/support/peers.h"
#include "tests/support/secret_watch.h"

namespace fs = std::filesystem;
using namespace zentrova::testing;
using namespace std::string_literals;

namespace {

const std::string kPagora = ZV_BINARY_DIR "/cli/Pagora";
const std::string kZcom = ZV_BINARY_DIR "/tools/zcom/zcom";
const std::string kSandbox = ZV_BINARY_DIR "/tools/sms-sandbox/sms-sandbox";
const std::string kSettings = "HKCU\\Software\\Zentrova\\SMS\\3.0\\Settings";
const char kCompleteIni[] = "[CONFIG]\nAccountId=acct\nPassword=pw\nEmail=me@example.com\n";
const char kUsage[] =
    "Usage:    Pagora <MobileNumber> <Message>\n"
    "Example 1:  Pagora 0419000000 Test Message\n"
    "Example 2:  Pagora \"0419000000,040700001111\" SMS to multiple recipients\n\n"
    "Configuration:  Edit Pagora.ini with account details before sending messages\n";
const char kConfigError[] =
    " You must configure an AccountId, Email address and password in the pagora.ini file\n";

std::string Document(const std::string& message, const std::string& number,
                     const std::string& password = "pw") {
  return "[FROM]\nEmail=me@example.com\n\n[SENDER]\nID=acct\nPW=" + password +
         "\nProduct=APIEXE\n\n\n[1]\nMessage=" + message + "\nNumber=" + number + "\n";
}

class Pagora : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZENTROVA_REGISTRY", (dir_ / "registry").c_str(), 1);
    WriteIni(kCompleteIni);
  }
  void TearDown() override { unsetenv("ZENTROVA_REGISTRY"); }
  void WriteIni(const std::string& text, const fs::path& where = {}, mode_t mode = 0600) {
    fs::path path = where.empty() ? dir_ / "xdg/pagora/pagora.ini" : where;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  void PointAt(const std::string& server, zentrova::platform::RegistryRoot root =
                                              zentrova::platform::RegistryRoot::kCurrentUser) {
    zentrova::platform::RegistryWriter w(root);
    w.SetString("Software\\Zentrova\\SMS\\3.0\\Settings", "HTTP1", server);
    ASSERT_EQ(w.Commit().code, 0);
  }
  // A scripted gateway that the registry names, alive until the case ends.
  RawListener& Gateway(std::vector<RawStep> script = {}) {
    PointAt(gateway_.emplace(std::move(script)).Address());
    return *gateway_;
  }
  ProcessResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                    const std::string& program = kPagora) {
    args.insert(args.begin(), program);
    env.emplace("ZENTROVA_REGISTRY", (dir_ / "registry").string());
    env.emplace("XDG_CONFIG_HOME", (dir_ / "xdg").string());
    env.emplace("HOME", dir_.string());
    env.emplace("LANG", "C.UTF-8");
    for (const char* v :
         {"LC_ALL", "ZENTROVA_CODEPAGE", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      env.emplace(v, "");
    return RunProcess(args, env);
  }
  TempDir temp_;
  fs::path dir_ = temp_.Path();
  std::optional<RawListener> gateway_;
};

TEST_F(Pagora, ConfigurationIsCheckedBeforeTheArguments) {
  const std::string ini = (dir_ / "xdg/pagora/pagora.ini").string();
  // A missing value is "Error <exit>:" and the one configuration text.
  const std::string proxyError =
      "Error 78: [PROXY] Server in " + ini +
      " is \"http://127.0.0.1\": give the proxy's host name or address alone, without a scheme or "
      "a port (Server=127.0.0.1, and the port as Port=). Nothing was sent.\nError 78: [PROXY] " +
      ("Port in " + ini) +
      " is missing: give the proxy's port, a number from 1 to 65535 (for example Port=3128). "
      "Nothing was sent.\n";
  struct Case {
    std::string ini;
    std::vector<std::string> args;
    int exit;
    std::string out = "";
  } cases[] = {
      {kCompleteIni, {}, 2, "usage"},
      {"[CONFIG]\nAccountId=acct\nEmail=me@example.com\n", {}, 4},
      {"[CONFIG]\nPassword=pw\n", {"0419000000", "Hi"}, 3},
      {"[CONFIG]\nPassword=pw\nEmail=me@example.com\n", {"0419000000"}, 2},
      // A value the request could not carry as written is refused by name.
      {kCompleteIni + "[PROXY]\nServer=http://127.0.0.1\n"s, {"0419000000", "Hi"}, 78, proxyError},
  };
  RawListener& listener = Gateway();
  for (const auto& c : cases) {
    WriteIni(c.ini);
    ProcessResult r = Run(c.args);
    EXPECT_EQ((std::tuple{r.exitCode, r.err}), (std::tuple{c.exit, ""})) << c.ini;
    if (c.out == "usage") {
      EXPECT_EQ(r.out.rfind("\nPagora SMS sender, version " ZV_PROJECT_VERSION "\n", 0), 0u)
          << r.out;
      EXPECT_TRUE(r.out.ends_with(kUsage)) << r.out;
    } else {
      const std::string out = "Error " + std::to_string(c.exit) + ":" + kConfigError;
      EXPECT_EQ(r.out, c.out.empty() ? out : c.out) << c.ini;
    }
  }
  // No file at all: the places it was looked for, in order.
  fs::remove(ini);
  EXPECT_NE(Run({"1", "Hi"}).err.find(", " + ini + ", /etc/pagora/pagora.ini\n"),
            std::string::npos);
  // A file too large to read is named on stderr, and nothing in it is used.
  WriteIni(kCompleteIni + std::string(2 << 20, ';'));
  ProcessResult big = Run({"0419000000", "Hi"});
  EXPECT_EQ(big.exitCode, 4);
  EXPECT_TRUE(std::count(big.err.begin(), big.err.end(), '\n') == 1 &&  // not "no pagora.ini" too
              big.err.starts_with("Pagora: warning: " + ini + " is " +
                                  std::to_string((2 << 20) + std::strlen(kCompleteIni))))
      << big.err;
  EXPECT_TRUE(listener.Requests().empty());
}

TEST_F(Pagora, ConfigurationBesideTheProgramInEitherSpellingAndAWarningWhenOthersCanReadIt) {
  fs::create_directories(dir_ / "prog");
  fs::copy_file(kPagora, dir_ / "prog/Pagora");
  WriteIni("[CONFIG]\nPassword=pw\n");  // the user's file comes later and is not read
  const std::string ini = (dir_ / "prog/Pagora.ini").string();
  const std::string warning = "Pagora: warning: " + ini +
                              " holds a password and users other than its owner can read it; make "
                              "it private with: chmod 600 " +
                              ini + "\n";
  for (mode_t mode : {0644, 0640, 0600}) {
    // The proxy's password alone is as much a secret as the account's; one byte is a password.
    const bool proxyOnly = mode == 0640;
    WriteIni(proxyOnly ? "[PROXY]\nPassword=p\n" : "[CONFIG]\nAccountId=a\nPassword=p\nEmail=e\n",
             ini, mode);
    ProcessResult r = Run({}, {}, (dir_ / "prog/Pagora").string());
    EXPECT_EQ(r.exitCode, proxyOnly ? 4 : 2);
    EXPECT_TRUE(proxyOnly || r.out.ends_with(kUsage)) << r.out;
    EXPECT_EQ(r.err, mode == 0600 ? "" : warning) << std::oct << mode;
  }
}

TEST_F(Pagora, HelpVersionAndAFailedStartUp) {
  WriteIni("");
  ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find(kUsage), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(Run({"-h"}).exitCode, 0);
  for (const auto& [program, name] : {std::pair{kPagora, "Pagora"}, std::pair{kZcom, "zcom"},
                                      std::pair{kSandbox, "sms-sandbox"}}) {
    ProcessResult version = Run({"--version"}, {}, program);
    EXPECT_EQ((std::tuple{version.exitCode, version.out}),
              (std::tuple{0, name + " "s + ZV_PROJECT_VERSION "\n"}));
  }

  ProcessResult failed = Run({"0419000000", "Hi"}, {{"ZENTROVA_CODEPAGE", "klingon"}});
  EXPECT_EQ((std::tuple{failed.exitCode, failed.out, failed.err}),
            (std::tuple{1, "",
                        "Pagora: ZENTROVA_CODEPAGE=klingon names no code page this system can "
                        "convert to (for example 1252 or 1251)\nFatal Error: MFC initialization "
                        "failed\n"}));

  // A registry that others may change could send the messages anywhere.
  WriteIni(kCompleteIni);
  PointAt("127.0.0.1:9");
  ASSERT_EQ(chmod((dir_ / "registry").c_str(), 0770), 0);
  failed = Run({"0419000000", "Hi"});
  EXPECT_EQ((std::tuple{failed.exitCode, failed.out}), (std::tuple{1, ""}));
  EXPECT_NE(failed.err.find("chmod go-w " + (dir_ / "registry").string()), std::string::npos)
      << failed.err;
}

// Each run's requests on the wire, byte for byte over one connection, or, when
// a value does not fit, nothing sent for any number.
TEST_F(Pagora, EachRunSendsItsRequestsOrRefusesThemAllBeforeAnySend) {
  const auto sent = [](const std::string& number, const std::string& message) {
    return "Sending SMS to " + number + " with message " + message + "\nMessage sent sucessfully\n";
  };
  const auto one = [&](const std::string& number, const std::string& message) {
    return sent(number, message) + "1 Messages sent sucessfully\n";
  };
  const auto error64 = [](const std::string& text) {
    return "Error 64: " + text + " Nothing was sent.\n";
  };
  const auto control = [&](const std::string& number, const std::string& which) {
    return error64("The mobile number " + number + " holds the control character " + which +
                   "; a number may hold none.");
  };
  const std::string n127(127, '7'), a765(765, 'a'), a766(766, 'a'), warning = "Pagora: warning: ";
  const std::string list2047 = n127 + std::string(2047 - 127, ','), n23(23, '2');
  const std::string lossy = warning +
                            "code page 1252 cannot hold some characters of the arguments; they are "
                            "sent as \"?\" (ZENTROVA_CODEPAGE names another code page)\n";
  const std::string tooLong =
      warning +
      "the message is 766 bytes long; at most 765 fit in one request, so it is sent to "
      "nobody\n";
  const std::string toNobody = "Sending SMS to 1 with message " + a766 +
                               "\n\nSending SMS to 2 with message " + a766 +
                               "\n\n0 Messages sent sucessfully\n";
  const Environment cp1251 = {{"ZENTROVA_CODEPAGE", "1251"}};
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;                       // not compared when empty
    std::vector<std::string> bodies = {};  // each request's document, in order
    std::string err = "";
    Environment env = {};
  } cases[] = {
      {{"0419000000"}, 0, one("0419000000", ""), {Document("", "0419000000")}},
      // Empty numbers are skipped; nothing but commas is sent once as it stands, without a count.
      {{",111,,222,", "Test", "Message"},
       0,
       sent("111", "Test Message") + sent("222", "Test Message") + "2 Messages sent sucessfully\n",
       {Document("Test+Message", "111"), Document("Test+Message", "222")}},
      {{",,", "x"}, 0, sent(",,", "x"), {Document("x", ",,")}},
      {{"1", "Hi there.\r\nBye"}, 0, "", {Document("Hi+there%2E%0ABye", "1")}},
      // UTF-8 arguments arrive in Windows-1252 (ü 0xFC, ß 0xDF, € 0x80), shown
      // in the terminal's own characters; Cyrillic has no place in 1252: "?"
      // on the wire and one warning; with 1251 it fits.
      {{"1", "Grüße", "5€"}, 0, one("1", "Grüße 5€"), {Document("Gr%FC%DFe+5%80", "1")}},
      {{"1", "При", "вет"}, 0, one("1", "??? ???"), {Document("%3F%3F%3F+%3F%3F%3F", "1")}, lossy},
      {{"1", "При"}, 0, one("1", "При"), {Document("%CF%F0%E8", "1")}, "", cp1251},
      {{"1", a765}, 0, one("1", a765), {Document(a765, "1")}},
      {{"1,2", a766}, 246, toNobody, {}, tooLong},
      // At the limits: a 2,047-byte list whose one number has 127 bytes.
      {{list2047, "Hi"}, 0, one(n127, "Hi"), {Document("Hi", n127)}},
      {{list2047 + ",", "Hi"},
       64,
       error64("The recipient list is 2048 bytes long; at most 2047 fit.")},
      {{"1," + n127 + "8", "Hi"},
       64,
       error64(
           "The mobile number 777777777777777777777777... is 128 bytes long; at most 127 fit.")},
      // A line break would add a recipient of the sender's making.
      {{"1,0412345678\n\n[2]\nMessage=Injected+text\nNumber=0499999999", "Hi"},
       64,
       control("0412345678\\n\\n[2]\\nMessage=...", "\\n at byte 11")},
      {{n23 + "\x7f", "Hi"}, 64, control(n23 + "\\x7F", "\\x7F at byte 24")},  // shown whole
      // A blank is no control character.
      {{"0412 345 678", "Hi"}, 0, one("0412 345 678", "Hi"), {Document("Hi", "0412 345 678")}},
  };
  for (const Case& c : cases) {
    const std::string shown = c.args[0].substr(0, 30);
    RawListener& listener = Gateway();
    const ProcessResult r = Run(c.args, c.env);
    EXPECT_EQ(r.exitCode, c.exit) << shown << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, c.out.empty() ? r.out : c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    std::vector<std::string> requests;
    for (const std::string& body : c.bodies)
      requests.push_back(ExpectedRequest(listener.Address(), body));
    EXPECT_EQ(listener.Requests(), requests) << shown;
    EXPECT_EQ(listener.Connections(), c.bodies.empty() ? 0 : 1) << shown;
  }
}

TEST_F(Pagora, IniTextGoesOutInTheCodePageAndTheRegistryIsReadAsZcomReadsIt) {
  RawListener listener;
  // A relative registry directory names the same place for zcom and for Pagora.
  const fs::path started = fs::current_path();
  fs::current_path(dir_);
  ProcessResult added =
      Run({"reg", "add", kSettings, "/v", "HTTP1", "/d", listener.Address(), "/f"},
          {{"ZENTROVA_REGISTRY", "relative"}}, kZcom);
  ASSERT_EQ(added.exitCode, 0) << added.err;
  WriteIni(
      "\xEF\xBB\xBF[CONFIG]\nAccountId=a_-. \\\"t\nPassword=p_-. \\\"\xC3\xA4ss\n"
      "Email=j\xC3\xB6rg_x-y. \\\"@x\n");
  ProcessResult r = Run({"1", "\xC3\xA4"}, {{"ZENTROVA_REGISTRY", "relative"}});
  fs::current_path(started);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ASSERT_EQ(listener.Requests().size(), 1u);
  EXPECT_EQ(listener.Requests()[0],
            ExpectedRequest(listener.Address(),
                            "[FROM]\nEmail=j\xF6rg_x-y. \\\"@x\n\n[SENDER]\nID=a_-. "
                            "\\\"t\nPW=p_-. \\\"\xE4ss\nProduct=APIEXE\n\n\n[1]"
                            "\nMessage=%E4\nNumber=1\n"));

  // A server name too long for its buffer is not replaced by the default host.
  PointAt(std::string(254, 'h'));
  r = Run({"1,2", "Hi"});
  EXPECT_EQ(r.exitCode, 78);
  EXPECT_EQ(r.out,
            "Sending SMS to 1 with message Hi\nError 78: HTTP1 under HKEY_CURRENT_USER\\" +
                kSettings.substr(5) +
                " is 254 bytes long, over its limit of 253; shorten it. Nothing was sent.\n");
}

TEST_F(Pagora, GatewayRepliesBecomeResultLinesAndExitStatuses) {
  const std::string longReply = "0042 " + std::string(5000, 'r');
  const std::tuple<RawStep, std::string, int, std::size_t> cases[] = {
      {Reply(500, "0000 OK"), "HTTP Error 500\r\n\n", 10, 1},
      {Reply(407, ""), "HTTP Error 407\r\n\n", 254, 2},
      {Reply(200, "000"), "\n", 10, 1},
      {Reply(200, "0000"), "Message sent sucessfully\n", 0, 1},
      {CloseAfter("HTTP/1.0 200 OK\n\n0000"), "Message sent sucessfully\n", 0, 1},  // bare LFs
      {Reply(200, "0042"), "0042\n", 42, 1},
      {Reply(200, "<html><body>Welcome</body></html>"), "Message sent sucessfully\n", 0, 1},
      {Reply(200, "0001 Queued"), "Message sent sucessfully\n", 0, 1},
      {Reply(200, "0099 Busy"), "Server not responding\n", 99, 1},
      {Reply(200, "0256 Odd"), "0256 Odd\n", 255, 1},  // a multiple of 256 must not exit 0
      {Reply(200, longReply), longReply.substr(0, 4096) + "\n", 42, 1},
      // A reply cannot retitle the terminal or write over its own line.
      {Reply(200, "0042 No\x1B]0;t\x07\rMessage sent sucessfully\\"),
       "0042 No\\x1B]0;t\\x07\\rMessage sent sucessfully\\\\\n", 42, 1},
      // An interim reply, then nothing: the request went out and is not posted again.
      {CloseAfter("HTTP/1.1 100 Continue\r\n\r\n"),
       "HTTP error: the server closed the connection after an interim reply (1xx), before its "
       "answer; the request had been sent, so the message may have been delivered; it was not "
       "sent again\r\n\n",
       254, 1},
  };
  for (const auto& [reply, resultLine, exit, requests] : cases) {
    RawListener& listener = Gateway({reply});
    ProcessResult r = Run({"1", "Hi"});
    EXPECT_EQ((std::tuple{r.exitCode, r.out, listener.Requests().size()}),
              (std::tuple{exit,
                          "Sending SMS to 1 with message Hi\n" + resultLine + (exit ? "0" : "1") +
                              " Messages sent sucessfully\n",
                          requests}));
  }
  // Of several numbers, the last send decides.
  Gateway({Reply(200, "0005 Unknown number"), Reply(200, "0000 OK"), Reply(200, "0000 OK"),
           Reply(200, "0005 Unknown number")});
  ProcessResult r = Run({"111,222", "Hi"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "Sending SMS to 111 with message Hi\n0005 Unknown number\n"
            "Sending SMS to 222 with message Hi\nMessage sent sucessfully\n"
            "1 Messages sent sucessfully\n");
  r = Run({"111,222", "Hi"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(r.out.ends_with("0005 Unknown number\n1 Messages sent sucessfully\n")) << r.out;
}

// Standard error names the server and where its name came from: the user's
// key, the machine's where the user has none (as for a service), or, with
// none at all, the built-in placeholder (reached here through a dead proxy).
TEST_F(Pagora, GatewaysThatCannotBeReachedFailWithinBounds) {
  using zentrova::platform::RegistryRoot;
  DeadPort dead;
  const std::string by = ", named by HTTP1 under HKEY_", key = kSettings.substr(4) + "\n";
  for (auto [server, root, where] :
       {std::tuple{"nonexistent.invalid"s, RegistryRoot::kCurrentUser, by + "CURRENT_USER" + key},
        {dead.Address(), RegistryRoot::kLocalMachine, by + "LOCAL_MACHINE" + key},
        {""s, RegistryRoot::kLocalMachine,
         "sms1.zentrova.example, the built-in default, a placeholder; name your provider's "
         "gateway with: zcom reg add \"" + kSettings + "\" /v HTTP1 /d HOST[:PORT] /f\n"}}) {
    if (root == RegistryRoot::kLocalMachine) fs::remove(dir_ / "registry/HKEY_CURRENT_USER.reg");
    PointAt(server, root);
    if (server.empty())
      WriteIni(kCompleteIni + "[PROXY]\nServer=127.0.0.1\nPort="s + std::to_string(dead.port()));
    // Both streams on one pipe: the result line, then where it went (once, not per number).
    ProcessResult r = Run({"-c", "exec \"$0\" 1,2 Hi 2>&1", kPagora}, {}, "/bin/sh");
    EXPECT_EQ((std::tuple{r.timedOut, r.exitCode}), (std::tuple{false, 254})) << server;  // -2
    EXPECT_EQ(r.out.rfind("Sending SMS to 1 with message Hi\nHTTP error: ", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\r\n\n0 Messages sent sucessfully\n")) << r.out;
    EXPECT_NE(r.out.find("\r\n\nPagora: the send went to the gateway server " + server + where +
                         "Sending SMS to 2 "),
              std::string::npos)
        << r.out;
  }
}

// A failed send through the INI's proxy leaves a trace of each attempt without a
// secret in it.
TEST_F(Pagora, TheIniProxyIsAnsweredAndTheTraceShowsEachAttemptAndNoSecret) {
  const std::string suspended = "0042 Account suspended" + std::string(50, '.');  // traced: 64
  RawListener proxy({Reply(407, ""), Reply(200, suspended)});
  WriteIni(
      "[CONFIG]\nAccountId=acct\nPassword=acctsecret\nEmail=me@example.com\n[PROXY]\n"
      "Server=127.0.0.1\nPort=" +
      std::to_string(proxy.Port()) + "\nUsername=proxyuser\nPassword=proxysecret\n");
  PointAt("gateway.example");
  const std::string trace = (dir_ / "trace.log").string();
  // The proxy of the INI, used though no_proxy exempts every server, is asked
  // for the absolute target and to keep the connection, and its 407 answered
  // with the INI's credentials (base64 of proxyuser:proxysecret).
  ProcessResult r = Run({"1", "Hi"}, {{"ZENTROVA_TRACE", trace}, {"no_proxy", "*"}});
  EXPECT_EQ((std::tuple{r.exitCode, r.err}), (std::tuple{42, ""}));
  const std::string document = Document("Hi", "1", "acctsecret");
  const auto request = [&](const std::string& credentials) {
    std::string bytes = ExpectedRequest(
        "gateway.example", document, "http://gateway.example/sms.dll?private&type=0", credentials);
    return bytes.insert(bytes.find("Content-Length"), "Proxy-Connection: Keep-Alive\r\n");
  };
  EXPECT_EQ(
      proxy.Requests(),
      (std::vector<std::string>{
          request(""), request("Proxy-Authorization: Basic cHJveHl1c2VyOnByb3h5c2VjcmV0\r\n")}));

  const std::string bytes = std::to_string(document.size());
  const auto attempt = "http attempt server=\"gateway.example\" proxy=\"" + proxy.Address() + "\" ";
  const std::vector<std::string> expected = {
      attempt + "n=1 bytes=" + bytes + " status=407 reply=\"\" result=-2 ms=",
      attempt + "n=2 bytes=" + bytes + " status=200 reply=\"" + suspended.substr(0, 64) +
          "\"... result=42 ms=",
      "result number=\"1\" code=42 text=\"" + suspended + "\"",
  };
  const std::string text = ReadFile(trace);
  EXPECT_EQ(TraceSteps(text, expected), expected) << text;
  for (const char* secret : {"acctsecret", "PW=", "proxyuser", "proxysecret"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// A trace that cannot be written (in a missing folder), at the file-size limit
// (ulimit -f: 512-byte blocks) or not the user's own to write neither ends
// Pagora after its first send nor stops the rest: one warning, every number
// sent, the file as it was.
TEST_F(Pagora, ATraceThatCannotBeWrittenIsWarnedOfOnce) {
  RawListener& gateway = Gateway();
  const fs::path full = dir_ / "full.trace", link = dir_ / "link.trace";
  WriteFile(full, std::string(4096, 'x'));
  chmod(full.c_str(), 0600);
  fs::create_symlink(full, link);
  const std::tuple<fs::path, std::string, std::string> rows[] = {
      {dir_ / "missing/trace.log", "", "No such file or directory"},
      {full, "ulimit -f 1; ", "File too large"},
      {link, "", "it is a symbolic link, which the trace does not follow"},
  };
  const ProcessResult plain = Run({"1,2", "Hi"});
  for (const auto& [trace, ulimit, reason] : rows) {
    ProcessResult r = Run({"-c", ulimit + "exec \"$0\" \"$@\"", kPagora, "1,2", "Hi"},
                          {{"ZENTROVA_TRACE", trace.string()}}, "/bin/sh");
    EXPECT_EQ((std::tuple{r.exitCode, r.out}), (std::tuple{0, plain.out})) << reason;
    EXPECT_EQ(r.err, "Pagora: warning: cannot write the trace file " + trace.string() + " (" +
                         reason + "); the sends go on without a trace\n");
  }
  EXPECT_EQ((std::tuple{gateway.Requests().size(), fs::file_size(full)}), (std::tuple{8u, 4096u}));
}

// The password leaves no copy behind where a crash could write it out: the
// process dumps no core, and the account values are wiped once the sends are
// done (the request documents are wiped as they go).
TEST_F(Pagora, NoCoreIsDumpedAndTheAccountIsWipedAfterTheSends) {
  const pid_t child = fork();  // before any thread of the test's peers
  ASSERT_GE(child, 0);
  if (child == 0) {
    zentrova::platform::ProcessSetup setup;
    _exit(prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0) << "Pagora's process could dump core";

  RawListener& gateway = Gateway();
  // Long enough that no copy fits inside a string object: every copy is a
  // heap block, and the watch sees each one given back.
  const std::string password = "pw-to wipe_0123\\456789.abc\"def";
  const std::string ini = "[CONFIG]\nAccountId=acct\nPassword=" + password +
                          "\nEmail=me@example.com\n[PROXY]\nServer=proxy.example\nUserName=proxy-user\n"
                          "Password=proxy-pw\n";
  zentrova::cli::Configuration config;
  zentrova::cli::ConfigurationReport report;
  int left = -1;
  {
    zentrova::testing::SecretWatch watch(password);
    zentrova::cli::ParseConfiguration(ini, "pagora.ini", config, report);
    zentrova::gateway::SetProxyDetails(nullptr, 0, "proxy-user", config.proxyPassword);
    EXPECT_EQ(zentrova::cli::SendAndForget(config, {"1"}, "Hi", true), 0);
    left = watch.LeftInFreedBlocks();
  }
  EXPECT_EQ(left, 0) << "heap blocks given back still holding the password";
  ASSERT_EQ(gateway.Requests().size(), 1u);
  EXPECT_NE(gateway.Requests()[0].find("\nPW=" + password + "\n"), std::string::npos);
  const char* first = config.accountId;
  const char* end = config.proxyPassword + sizeof config.proxyPassword;
  EXPECT_EQ(std::count(first, end, '\0'), end - first);
  EXPECT_EQ(zentrova::gateway::CurrentProxySettings().proxy.password, "");
}

// The sandbox journals Pagora's document field by field, the message decoded.
// A second sandbox on a port in use would take half of the requests unseen.
TEST_F(Pagora, TheSandboxJournalsTheFieldsAndRefusesAPortInUse) {
  Sandbox first({"--http", "127.0.0.1:0", "--smtp", "127.0.0.1:0"});
  ASSERT_TRUE(first.Ready()) << first.Process().Output();
  PointAt(first.Address());
  ProcessResult r = Run({"0419000000", "Hi there.\r\nBye"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto log = first.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["dialect"], "APIEXE");
  EXPECT_EQ(log[0]["fields"], nlohmann::json::parse(R"({"FROM": {"Email": "me@example.com"},
      "SENDER": {"ID": "acct", "PW": "pw", "Product": "APIEXE"},
      "1": {"Message": "Hi there.\nBye", "Number": "0419000000"}})"));

  for (const char* kind : {"--http", "--smtp"}) {
    const std::string address = first.Address(kind == "--http"s ? 0 : 1);
    r = RunProcess({kSandbox, kind, address}, {}, std::chrono::seconds(10));
    EXPECT_EQ(r.exitCode, 1) << kind;
    EXPECT_EQ(r.err, "sms-sandbox: cannot listen on " + address + ": Address already in use\n");
  }
}

TEST_F(Pagora, ZcomRegAddQueryDeleteAndTheirExitStatuses) {
  // In turn (standard output, or error when it fails): an existing value is not
  // overwritten without /f when nobody can be asked; /d without /v and /ve set the default value,
  // /t takes REG_SZ in any case, a new value needs no /f, "-" starts a switch too.
  const std::string byDefault = "    (Default)    REG_SZ    ";
  using Args = std::vector<std::string>;
  const std::tuple<Args, int, std::string> runs[] = {
      {{"reg", "query", kSettings}, 1, ""},
      {{"reg", "add", kSettings, "/v", "HTTP1", "/d", "a.example", "/f"}, 0, ""},
      {{"reg", "add", kSettings, "/v", "HTTP1", "/d", "b.example"}, 1, "/f"},
      {{"reg", "query", "hkey_current_user\\software\\zentrova", "/s"},
       0,
       "_USER\\Software\\Zentrova\\SMS\\3.0\\Settings\n    HTTP1    REG_SZ    a.example\n"},
      {{"reg", "query", "HKCU\\Software", "/s", "/v", "http1"}, 0, "Settings\n    HTTP1    REG_SZ"},
      {{"reg", "query", kSettings.substr(0, 30)}, 0,  // a key without values, its subkeys named
       "3.0\n\nHKEY_CURRENT_USER\\Software\\Zentrova\\SMS\\3.0\\Settings\n\n"},
      {{"reg", "query", kSettings, "/v", "HTTP2"}, 1, ""},
      {{"reg", "delete", kSettings, "/v", "HTTP1", "/f"}, 0, ""},
      {{"reg", "delete", kSettings, "/v", "HTTP1", "/f"}, 1, ""},
      {{"reg", "delete", "HKCU\\Software\\Zentrova", "/f"}, 0, ""},
      {{"reg", "query", kSettings}, 1, ""},
      {{"reg", "add", "HKU\\X"}, 64, ""},
      {{"reg", "add", kSettings, "/v"}, 64, "/v needs an argument"},
      {{"reg", "add", kSettings, "/d"}, 64, "/d needs an argument"},
      {{"reg", "add", kSettings, "/t"}, 64, "/t needs an argument"},
      {{"reg", "add", kSettings, "/v", "X", "/v", "Y"}, 64, "once"},
      {{"reg", "add"}, 64, "name a key"},
      {{"reg", "add", "HKCU\\\\\\"}, 64, "zcom reg: name a key below the root, for"},
      {{"reg", "add", kSettings, "/t", "REG_DWORD", "/d", "1"}, 64, ""},
      {{"reg", "frobnicate"}, 64, ""},
      {{"reg"}, 64, "name an operation"},
      {{"nothing"}, 64, "unknown subcommand \"nothing\""},
      {{"call"}, 64, "zcom call: the PROGID or CLSID is missing\n\nUsage: zcom call"},
      {{}, 64, "Usage: zcom SUBCOMMAND"},
      {{"--help"}, 0, "\nExit status: 0 done, 64 wrong command line;"},
      {{"reg", "add", kSettings, "/d", "d1"}, 0, ""},
      {{"reg", "query", kSettings, "/ve"}, 0, byDefault + "d1\n"},
      {{"reg", "add", kSettings, "/ve", "/t", "reg_sz", "/d", "d2", "/f"}, 0, ""},
      {{"reg", "query", kSettings, "/ve"}, 0, byDefault + "d2\n"},
      {{"reg", "add", kSettings, "-v", "HTTP2", "-d", "b.example"}, 0, ""},
      {{"reg", "query", kSettings, "/v", "http2"}, 0, "    HTTP2    REG_SZ    b.example\n"},
      {{"reg", "add", kSettings, "/v", "X", "/ve"}, 64, ""},
      {{"reg", "delete", kSettings, "/va", "/v", "X", "/f"}, 64, ""},
      {{"reg", "query", kSettings, "/f"}, 64, ""},
      {{"reg", "add", kSettings, "/s"}, 64, ""},
      {{"reg", "add", kSettings, "/va"}, 64, "unexpected argument \"/va\""},
      {{"reg", "query", kSettings, "/d", "x"}, 64, ""},
      {{"reg", "query", kSettings, "/t", "REG_SZ"}, 64, ""},
      {{"regsvr", "/x"}, 64, "\"/x\""},
      {{"regsvr", "-x"}, 64, "\"-x\""},
      {{"regsvr", "/", ""}, 64, "unexpected argument \"\""},  // "/" alone is a path, one only
      {{"reg", "delete", kSettings, "/va"}, 1, "values under the registry key HKEY_CURRENT_USER\\"},
      {{"reg", "delete", kSettings, "/va", "/f"}, 0, ""},
      {{"reg", "query", kSettings, "/ve"}, 1, ""},
  };
  for (const auto& [args, exit, out] : runs) {
    const ProcessResult r = Run(args, {}, kZcom);
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    EXPECT_EQ(r.exitCode, exit) << shown;
    EXPECT_NE((exit == 0 ? r.out : r.err).find(out), std::string::npos) << shown << r.out << r.err;
  }
  // Help in each spelling, wherever it may stand (after an operation, -h is no switch).
  for (const std::string h : {"--help", "-h", "/?"})
    for (const Args& args : {Args{h}, Args{"reg", h}, Args{"call", h}, Args{"regsvr", h},
                             Args{"reg", "add", h == "-h" ? "/?" : h},
                             Args{"reg", "query", kSettings, h == "-h" ? "/?" : h}})
      EXPECT_TRUE(Run(args, {}, kZcom).out.starts_with("Usage:")) << h << args.size();
}

}  // namespace
