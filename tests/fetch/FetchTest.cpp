// libFetchlet.so against the scripted loopback server: what it sends, how it
// stores the reply, when it reports success, and how fetches are stopped.
#include "tests/fetch/FetchSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Poll.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kvtest;

namespace {

const std::string Ok = "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n";

class FetchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Lib.Loaded()) << Lib.Error();
    CallbackLog().clear();
  }
  // Requests for a name on port 80 go to the loopback server.
  void MapHost(const std::string &Name, const TLoopbackServer &Server) {
    setenv("KORVANDEL_HOSTS", (Name + "=127.0.0.1:" + Server.PortText()).c_str(), 1);
  }
  TRequest Direct(const TLoopbackServer &Server, const std::string &Path, const std::string &File) {
    TRequest r;
    r.URL = "http://127.0.0.1:" + Server.PortText() + Path;
    r.FileName = Env / File;
    return r;
  }
  bool Fetch(const TRequest &R, TOutcome &Out, int TimeoutMs = 20000) {
    Start(Lib, R, Out);
    return Pump([&] { return Out.Calls > 0; }, TimeoutMs);
  }

  IsolatedEnv Env;
  TFetchlet Lib;
};

struct TRequestCase {
  const char *Name;
  std::function<TRequest(const std::string &Port, const std::string &File)> Make;
  std::string Target;
  std::vector<std::string> AuthLines;
  std::string Host;  // "{port}" stands for the server's port
};

std::string WithPort(std::string S, const std::string &Port) {
  const size_t at = S.find("{port}");
  if (at != std::string::npos)
    S.replace(at, 6, Port);
  return S;
}

}  // namespace

TEST_F(FetchTest, SendsTheRequestBytesForEachWayOfAsking) {
  // shop.test and proxy.test on port 80 both reach the server.
  const std::vector<TRequestCase> cases = {
      {"empty host and port: the URL's host, port 80",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "http://shop.test/images/ad1.gif";
         r.FileName = F;
         return r;
       },
       "/images/ad1.gif", {}, "shop.test"},
      {"URL without the scheme",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "shop.test/images/ad1.gif";
         r.FileName = F;
         return r;
       },
       "/images/ad1.gif", {}, "shop.test"},
      {"nothing after the host asks for /",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "http://shop.test";
         r.FileName = F;
         return r;
       },
       "/", {}, "shop.test"},
      {"a port in the URL is connected to and kept in the Host line",
       [](const std::string &P, const std::string &F) {
         TRequest r;
         r.URL = "http://127.0.0.1:" + P + "/a/b.exe";
         r.FileName = F;
         return r;
       },
       "/a/b.exe", {}, "127.0.0.1:{port}"},
      {"given host and port",
       [](const std::string &P, const std::string &F) {
         TRequest r;
         r.URL = "http://www.korvandel.test/upd/Korvandel.Exe";
         r.Host = "127.0.0.1";
         r.Port = P;
         r.FileName = F;
         return r;
       },
       "/upd/Korvandel.Exe", {}, "127.0.0.1"},
      {"an http:// in the query does not move the host",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "shop.test/go?to=http://elsewhere.test/x";
         r.FileName = F;
         return r;
       },
       "/go?to=http://elsewhere.test/x", {}, "shop.test"},
      {"basic authorisation",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "http://shop.test/private/a.gif";
         r.User = "Aladdin";
         r.Password = "open sesame";
         r.FileName = F;
         return r;
       },
       "/private/a.gif", {"Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}, "shop.test"},
      {"proxy credentials without the proxy are not sent",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "http://shop.test/a.gif";
         r.ProxyHost = "nowhere.invalid";
         r.ProxyUser = "pu";
         r.ProxyPassword = "pp";
         r.FileName = F;
         return r;
       },
       "/a.gif", {}, "shop.test"},
      {"proxy without a user, empty proxy port is 80",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "http://shop.test/a.gif";
         r.UseProxy = true;
         r.ProxyHost = "proxy.test";
         r.FileName = F;
         return r;
       },
       "http://shop.test/a.gif", {}, "shop.test"},
      {"proxy with a user, and server authorisation",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "http://shop.test/a.gif";
         r.UseProxy = true;
         r.ProxyHost = "proxy.test";
         r.ProxyPort = "80";
         r.ProxyUser = "pu";
         r.ProxyPassword = "pp";
         r.User = "u";
         r.Password = "p";
         r.FileName = F;
         return r;
       },
       "http://shop.test/a.gif", {"Proxy-Authorization: Basic cHU6cHA=", "Authorization: Basic dTpw"},
       "shop.test"},
      {"proxy and a URL without the scheme",
       [](const std::string &, const std::string &F) {
         TRequest r;
         r.URL = "shop.test/a.gif";
         r.UseProxy = true;
         r.ProxyHost = "proxy.test";
         r.FileName = F;
         return r;
       },
       "http://shop.test/a.gif", {}, "shop.test"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TLoopbackServer server(HttpReply(Ok + "GIF89a"));
    setenv("KORVANDEL_HOSTS",
           ("shop.test=127.0.0.1:" + server.PortText() + ",proxy.test=127.0.0.1:" + server.PortText()).c_str(), 1);
    TOutcome out;
    const TRequest r = c.Make(server.PortText(), Env / "got.gif");
    ASSERT_TRUE(Fetch(r, out));
    ASSERT_TRUE(Pump([&] { return server.PeerClosed(0); }));
    EXPECT_EQ(server.Received(0), ExpectedRequest(c.Target, c.AuthLines, WithPort(c.Host, server.PortText())));
    EXPECT_EQ(out.Success, 1);
    EXPECT_EQ(ReadFile(Env / "got.gif"), "GIF89a");
  }
}

TEST_F(FetchTest, StoresExactlyTheBodyHoweverTheReplyIsSplit) {
  // The body holds an empty line and a zero byte of its own.
  const std::string body = std::string("GIF89a\r\n\r\nrest\n\n", 17) + std::string(1, '\0') + "end";
  struct TStyle {
    const char *Name;
    std::string Head;
  };
  const std::vector<TStyle> styles = {
      {"CRLF", "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 21\r\n\r\n"},
      {"bare LF", "HTTP/1.0 200 OK\nContent-Type: image/gif\nContent-Length: 21\n\n"},
  };
  for (const auto &style : styles) {
    SCOPED_TRACE(style.Name);
    const std::string reply = style.Head + body;
    TLoopbackServer server;
    for (size_t cut = 0; cut <= reply.size(); ++cut)
      server.Queue(TServerScript().ReadUntil("\r\n\r\n").Send(reply.substr(0, cut)).Delay(30).Send(reply.substr(cut)).Close());
    // Every split gives the same file, so the order of the connections does not matter.
    std::vector<std::unique_ptr<TOutcome>> outs;
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
      outs.push_back(std::make_unique<TOutcome>());
      Start(Lib, Direct(server, "/a.gif", "split" + std::to_string(cut)), *outs.back());
    }
    ASSERT_TRUE(Pump([&] {
      for (const auto &o : outs)
        if (o->Calls == 0)
          return false;
      return true;
    }));
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
      SCOPED_TRACE("split at " + std::to_string(cut));
      EXPECT_EQ(outs[cut]->Calls, 1);
      EXPECT_EQ(outs[cut]->Success, 1);
      EXPECT_EQ(ReadFile(Env / ("split" + std::to_string(cut))), body);
    }
  }
}

TEST_F(FetchTest, AHeaderLongerThanOneReadIsSkipped) {
  std::string head = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; head.size() < 9000; ++i)
    head += "Set-Cookie: c" + std::to_string(i) + "=" + std::string(60, 'v') + "\r\n";
  head += "\r\n";
  TLoopbackServer server(TServerScript().ReadUntil("\r\n\r\n").SendPieces(head + "GIF89a body", 700, 5).Close());
  TOutcome out;
  ASSERT_TRUE(Fetch(Direct(server, "/a.gif", "a.gif"), out));
  EXPECT_EQ(out.Success, 1);
  EXPECT_EQ(ReadFile(Env / "a.gif"), "GIF89a body");
}

TEST_F(FetchTest, AHeaderBlockOver64KiBFails) {
  std::string head = "HTTP/1.0 200 OK\r\n";
  while (head.size() < 70000)
    head += "X-Filler: " + std::string(100, 'x') + "\r\n";
  head += "\r\nbody";
  TLoopbackServer server(TServerScript().ReadUntil("\r\n\r\n").Send(head).Close());
  TOutcome out;
  ASSERT_TRUE(Fetch(Direct(server, "/a.gif", "a.gif"), out));
  EXPECT_EQ(out.Success, 0);
  EXPECT_EQ(ReadFile(Env / "a.gif"), "");
}

TEST_F(FetchTest, AMegabyteOfBinaryArrivesIntact) {
  std::string body(1 << 20, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < body.size(); ++i) {
    x = x * 1103515245u + 12345u;
    body[i] = (i % 7 == 0) ? '\0' : static_cast<char>(x >> 24);
  }
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  TLoopbackServer server(HttpReply(head + body));
  TOutcome out;
  ASSERT_TRUE(Fetch(Direct(server, "/big.bin", "big.bin"), out, 60000));
  EXPECT_EQ(out.Success, 1);
  const std::string got = ReadFile(Env / "big.bin");
  ASSERT_EQ(got.size(), body.size());
  EXPECT_EQ(std::hash<std::string>()(got), std::hash<std::string>()(body));
  EXPECT_TRUE(got == body);
}

TEST_F(FetchTest, OnlyAWhole2xxReplyIsASuccess) {
  struct TCase {
    const char *Name;
    std::string Reply;
    int Success;
    std::string File;
  };
  const std::vector<TCase> cases = {
      {"200 without a length", "HTTP/1.0 200 OK\r\n\r\nabc", 1, "abc"},
      {"200 with its length", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc", 1, "abc"},
      {"204, empty", "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n", 1, ""},
      {"404 page", "HTTP/1.0 404 Not Found\r\n\r\n<h1>Not Found</h1>", 0, ""},
      {"407 page", "HTTP/1.0 407 Proxy Authentication Required\r\n\r\nauth", 0, ""},
      {"500 page", "HTTP/1.0 500 Internal Server Error\r\n\r\noops", 0, ""},
      {"body shorter than its length", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0, ""},
      {"a length that is no number", "HTTP/1.0 200 OK\r\nContent-Length: ten\r\n\r\nabc", 0, ""},
      {"closed inside the header", "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n", 0, ""},
      {"no status line", "GIF89a\r\n\r\nabc", 0, ""},
      {"closed before any reply", "", 0, ""},
  };
  // Each in a folder of its own: a failure leaves nothing there.
  int Row = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string Folder = Env / ("row" + std::to_string(++Row));
    std::filesystem::create_directories(Folder);
    TLoopbackServer server(HttpReply(c.Reply));
    TOutcome out;
    ASSERT_TRUE(Fetch(Direct(server, "/x", "row" + std::to_string(Row) + "/x.gif"), out));
    PumpFor(50);
    EXPECT_EQ(out.Calls, 1);
    EXPECT_EQ(out.Success, c.Success);
    const auto Files = FolderFiles(Folder);
    if (c.Success) {
      EXPECT_EQ(Files, (std::map<std::string, std::string>{{"x.gif", c.File}}));
    } else {
      EXPECT_TRUE(Files.empty());
    }
  }
}

TEST_F(FetchTest, AResetInTheBodyFailsAndLeavesNoFile) {
  std::filesystem::create_directories(Env / "dl");
  TLoopbackServer server(TServerScript().ReadUntil("\r\n\r\n").Send(Ok + "partial").Delay(100).Reset());
  TOutcome out;
  ASSERT_TRUE(Fetch(Direct(server, "/a.gif", "dl/a.gif"), out));
  EXPECT_EQ(out.Success, 0);
  EXPECT_TRUE(FolderFiles(Env / "dl").empty());
}

TEST_F(FetchTest, FetchesThatCannotConnectFail) {
  TRefusedPort refused;
  struct TCase {
    const char *Name;
    TRequest Request;
    bool BeforeReturn;  // reported inside GetFile
  };
  TRequest refusedReq;
  refusedReq.URL = "http://127.0.0.1:" + refused.PortText() + "/a.gif";
  TRequest unknown;
  unknown.URL = "http://no-such-host.invalid/a.gif";
  TRequest badPort;
  badPort.URL = "http://127.0.0.1/a.gif";
  badPort.Port = "70000";
  TRequest noProxy;
  noProxy.URL = "http://127.0.0.1/a.gif";
  noProxy.UseProxy = true;
  TRequest noURL;
  const std::vector<TCase> cases = {
      {"refused", refusedReq, false},
      {"unresolvable host", unknown, true},
      {"port out of range", badPort, true},
      {"proxy without a host", noProxy, true},
      {"no URL at all", noURL, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.Name);
    c.Request.FileName = Env / "a.gif";
    TOutcome out;
    Start(Lib, c.Request, out);
    if (c.BeforeReturn) {
      EXPECT_EQ(out.Calls, 1);
    }
    ASSERT_TRUE(Pump([&] { return out.Calls > 0; }));
    PumpFor(50);
    EXPECT_EQ(out.Calls, 1);
    EXPECT_EQ(out.Success, 0);
    EXPECT_FALSE(FileExists(Env / "a.gif"));
  }
}

TEST_F(FetchTest, AMissingTargetFolderFailsWithoutSending) {
  TLoopbackServer server(HttpReply(Ok + "GIF89a"));
  TOutcome out;
  ASSERT_TRUE(Fetch(Direct(server, "/a.gif", "no-such-folder/a.gif"), out));
  EXPECT_EQ(out.Success, 0);
  ASSERT_TRUE(Pump([&] { return server.PeerClosed(0); }));
  EXPECT_EQ(server.Received(0), "");
}

TEST_F(FetchTest, WindowsStyleNamesFindTheFolderInAnyCase) {
  std::filesystem::create_directories(Env / "DownLoad");
  TLoopbackServer server(HttpReply(Ok + "MZ update"));
  TOutcome out;
  TRequest r = Direct(server, "/Korvandel.Exe", "");
  r.FileName = Env.Root() + "\\download\\Korvandel.Exe";
  ASSERT_TRUE(Fetch(r, out));
  EXPECT_EQ(out.Success, 1);
  EXPECT_EQ(ReadFile(Env / "DownLoad/Korvandel.Exe"), "MZ update");
}

TEST_F(FetchTest, UserDataComesBackPointerSized) {
  TRequest r;
  r.URL = "http://no-such-host.invalid/a.gif";
  r.FileName = Env / "a.gif";
  static intptr_t seen = 0;
  const intptr_t big = static_cast<intptr_t>(0x7123456789ABCDEFll);
  Lib.GetFile(r.URL.c_str(), r.FileName.c_str(), "", "", "", "", "", "", "", "",
              [](int32_t, intptr_t UserData) { seen = UserData; }, false, big, 0);
  EXPECT_EQ(seen, big);
}

TEST_F(FetchTest, StoppingAGroupStopsItsFetchesInOrderInsideTheCall) {
  TLoopbackServer server;  // answers nothing
  TOutcome a, b, c;
  a.Tag = "a";
  b.Tag = "b";
  c.Tag = "c";
  TRequest r0 = Direct(server, "/a", "a.gif");
  TRequest r1 = Direct(server, "/c", "c.gif");
  r1.GroupId = 1;
  Start(Lib, r0, a);
  r0.FileName = Env / "b.gif";
  Start(Lib, r0, b);
  Start(Lib, r1, c);
  // All three wait on their replies.
  ASSERT_TRUE(Pump([&] {
    if (server.Connections() != 3)
      return false;
    for (int I = 0; I < 3; ++I)
      if (server.Received(I).find("\r\n\r\n") == std::string::npos)
        return false;
    return true;
  }));

  Lib.TerminateFileGroup(7);
  EXPECT_TRUE(CallbackLog().empty());

  Lib.TerminateFileGroup(0);
  EXPECT_EQ(CallbackLog(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.Success, 0);
  EXPECT_EQ(b.Success, 0);
  PumpFor(100);
  EXPECT_EQ(c.Calls, 0);

  Lib.TerminateProcesses();
  EXPECT_EQ(CallbackLog(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c.Success, 0);
  PumpFor(50);
  EXPECT_EQ(a.Calls + b.Calls + c.Calls, 3);
}

TEST_F(FetchTest, AFetchStartedFromACallbackDuringTheStopIsStoppedToo) {
  TLoopbackServer server;
  TOutcome first, next, other;
  first.Tag = "first";
  next.Tag = "next";
  other.Tag = "other";
  TRequest r = Direct(server, "/1", "1");
  TRequest o = Direct(server, "/o", "o");
  o.GroupId = 1;
  first.OnDone = [&] {
    TRequest n = Direct(server, "/2", "2");
    Start(Lib, n, next);
  };
  Start(Lib, r, first);
  Start(Lib, o, other);
  ASSERT_TRUE(Pump([&] { return server.Connections() == 2; }));
  Lib.TerminateFileGroup(0);
  EXPECT_EQ(CallbackLog(), (std::vector<std::string>{"first", "next"}));
  EXPECT_EQ(next.Success, 0);
  EXPECT_EQ(other.Calls, 0);
  Lib.TerminateProcesses();
  EXPECT_EQ(other.Calls, 1);
}

// A fetch stopped halfway, over a file an earlier fetch left or where there
// was none: what it wrote goes, and an earlier file stays as it was.
TEST_F(FetchTest, AStoppedFetchLeavesTheFolderAsItWas) {
  const struct {
    const char *Name;
    bool Earlier;
    std::function<void(TFetchlet &)> Stop;
  } Cases[] = {
      {"group stopped, no earlier file", false, [](TFetchlet &L) { L.TerminateFileGroup(0); }},
      {"group stopped, an earlier file", true, [](TFetchlet &L) { L.TerminateFileGroup(0); }},
      {"all stopped, no earlier file", false, [](TFetchlet &L) { L.TerminateProcesses(); }},
      {"all stopped, an earlier file", true, [](TFetchlet &L) { L.TerminateProcesses(); }},
  };
  int Row = 0;
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Name = "stop" + std::to_string(++Row);
    std::filesystem::create_directories(Env / Name);
    std::map<std::string, std::string> Before;
    if (C.Earlier) {
      Before["a.gif"] = "GIF89a earlier";
      WriteFile(Env / (Name + "/a.gif"), Before["a.gif"]);
    }
    TLoopbackServer server(TServerScript().ReadUntil("\r\n\r\n").Send(Ok + "first part").Silence());
    TOutcome out;
    Start(Lib, Direct(server, "/a.gif", Name + "/a.gif"), out);
    // Written where the fetch writes, under whatever name.
    ASSERT_TRUE(Pump([&] {
      for (const auto &[File, Content] : FolderFiles(Env / Name))
        if (Content == "first part")
          return true;
      return false;
    }));
    EXPECT_EQ(out.Calls, 0);
    C.Stop(Lib);
    EXPECT_EQ(out.Calls, 1);
    EXPECT_EQ(out.Success, 0);
    EXPECT_EQ(FolderFiles(Env / Name), Before);
    ASSERT_TRUE(Pump([&] { return server.PeerClosed(0); }));
  }
}

TEST_F(FetchTest, AThrowingCallbackIsContained) {
  TLoopbackServer server(HttpReply(Ok + "one"));
  server.Queue(HttpReply(Ok + "one"));
  server.Queue(HttpReply(Ok + "two"));
  // Reported inside GetFile, and from the event loop.
  TOutcome early;
  early.Throw = true;
  TRequest bad;
  bad.URL = "http://no-such-host.invalid/";
  bad.FileName = Env / "x";
  Start(Lib, bad, early);
  EXPECT_EQ(early.Calls, 1);
  TOutcome first;
  first.Throw = true;
  ASSERT_TRUE(Fetch(Direct(server, "/1", "1"), first));
  TOutcome second;
  ASSERT_TRUE(Fetch(Direct(server, "/2", "2"), second));
  EXPECT_EQ(first.Calls, 1);
  EXPECT_EQ(second.Success, 1);
  EXPECT_EQ(ReadFile(Env / "2"), "two");
}

TEST_F(FetchTest, AFetchStoppedWhileItsConnectHandlerPumpsSendsNothing) {
  TLoopbackServer server(HttpReply(Ok + "GIF89a"));
  TOutcome target;
  TRequest t = Direct(server, "/a.gif", "a.gif");
  t.GroupId = 3;
  Start(Lib, t, target);
  // The connection is made before the loop first looks: its first pass
  // queues the connect event, the second delivers it, and the handler's own
  // pass runs this always-ready notifier a second time, which stops the fetch.
  ASSERT_TRUE(kvtest::PollUntil([&] { return server.Connections() == 1; }));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  QSocketNotifier writable(pipeFds[1], QSocketNotifier::Write);
  int passes = 0;
  QObject::connect(&writable, &QSocketNotifier::activated, [&] {
    if (++passes == 2) {
      writable.setEnabled(false);
      Lib.TerminateFileGroup(3);
    }
  });
  ASSERT_TRUE(Pump([&] { return target.Calls > 0; }));
  EXPECT_EQ(target.Success, 0);
  ASSERT_TRUE(Pump([&] { return server.PeerClosed(0); }));
  EXPECT_EQ(server.Received(0), "");
  EXPECT_FALSE(FileExists(Env / "a.gif"));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(FetchTest, UnloadingWithFetchesRunningClosesThemWithoutCallingBack) {
  TLoopbackServer server(TServerScript().ReadUntil("\r\n\r\n").SendPieces(Ok + std::string(200000, 'x'), 100, 2));
  server.Queue(TServerScript().ReadUntil("\r\n\r\n").SendPieces(Ok + std::string(200000, 'x'), 100, 2));
  TRefusedPort refused;
  TOutcome a, b, c;
  std::filesystem::create_directories(Env / "dl");
  Start(Lib, Direct(server, "/a", "dl/a.gif"), a);
  Start(Lib, Direct(server, "/b", "dl/b.gif"), b);
  TRequest r;
  r.URL = "http://127.0.0.1:" + refused.PortText() + "/";
  r.FileName = Env / "dl/c";
  // Both well under way, under whatever names they write.
  ASSERT_TRUE(Pump([&] {
    int Written = 0;
    std::error_code Error;
    for (const auto &E : std::filesystem::directory_iterator(Env / "dl", Error))
      Written += E.file_size(Error) > 200 && !Error;
    return Written == 2;
  }));
  ASSERT_EQ(a.Calls + b.Calls, 0);
  Start(Lib, r, c);  // its refusal is still to come at the unload
  ASSERT_TRUE(Lib.Unload());
  EXPECT_EQ(dlopen(KV_BIN_DIR "/libFetchlet.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
  EXPECT_TRUE(FolderFiles(Env / "dl").empty()) << "what the fetches wrote goes with them";
  PumpFor(300);
  EXPECT_EQ(a.Calls + b.Calls + c.Calls, 0);
  EXPECT_TRUE(Pump([&] { return server.PeerClosed(0) && server.PeerClosed(1); }));
}

TEST_F(FetchTest, ExportsOnlyItsFunctionsAndTheirInternalNames) {
  const QString nm = QStandardPaths::findExecutable("nm");
  if (nm.isEmpty())
    GTEST_SKIP() << "nm is not installed";
  QProcess p;
  p.start(nm, {"-D", "--defined-only", KV_BIN_DIR "/libFetchlet.so"});
  ASSERT_TRUE(p.waitForFinished(20000));
  std::set<std::string> names;
  for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() >= 3)
      names.insert(parts.last().toStdString());
  }
  EXPECT_EQ(names, (std::set<std::string>{"GetFile", "TerminateFileGroup", "TerminateProcesses", "SetFileGroupLimits",
                                          "Fetchlet_GetFile", "Fetchlet_TerminateFileGroup",
                                          "Fetchlet_TerminateProcesses", "Fetchlet_SetFileGroupLimits"}));
}
