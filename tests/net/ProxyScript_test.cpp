// Proxy configuration scripts: a script that cannot be used must leave the
// last run's proxy in place instead of passing for "no proxy".
#include "net/ProxyScript.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "net/HttpRequestor.h"
#include "net/ProxyConfigHelper.h"
#include "support/TempHome.h"

namespace korvex {
namespace {

class ProxyScriptTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    const auto serve = [this](const char* path, std::string script) {
      server_.Get(path, [script](const httplib::Request&, httplib::Response& response) {
        response.set_content(script, "application/x-ns-proxy-autoconfig");
      });
    };
    serve("/proxy.pac", "function FindProxyForURL(url, host) {\n"
                        "  // the service goes through the office proxy\n"
                        "  if (shExpMatch(host, \"*\")) { return \"PROXY 127.0.0.1:3128\"; }\n"
                        "}\n");
    serve("/direct.pac", "function FindProxyForURL(url, host) { return 'DIRECT'; }");
    serve("/broken.pac", "function FindProxyForURL(url, host) { return \"PROXY a:1\";");
    serve("/page.pac", "<html><body>Sign in to the Wi-Fi</body></html>");
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(server_.is_running());
  }
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
    TempHomeTest::TearDown();
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(ProxyScriptTest, OnlyAUsableScriptReplacesTheLastRunsSettings) {
  const ProxySettings saved{kProxyAccessNamedProxy, "saved-proxy:8080", "*.corp"};
  const bool runner = ProxyConfigHelper::HaveScriptRunner();
  struct Case {
    const char* path;
    ProxySettings expected;
    const char* warning;
  };
  // Without a plug-in that runs scripts, even a good script cannot be used.
  const ProxySettings viaProxy =
      runner ? ProxySettings{kProxyAccessNamedProxy, "http://127.0.0.1:3128", ""} : ProxySettings(saved);
  const ProxySettings direct = runner ? ProxySettings{} : ProxySettings(saved);
  const char* noRunner = runner ? nullptr : "no JavaScript engine";
  const Case cases[] = {
      {"/proxy.pac", viaProxy, noRunner},
      {"/direct.pac", direct, noRunner},
      {"/missing.pac", saved, "HTTP status 404"},
      {"/broken.pac", saved, "a bracket is not closed"},
      {"/page.pac", saved, "no function FindProxyForURL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(ProxyConfigHelper::Save(saved));
    const std::string variable = "pac+" + Url(c.path);
    testing::ScopedEnv env("http_proxy", variable.c_str());
    HttpRequestor requestor;
    requestor.SetProxyQueryUrl("http://web.example/");
    ASSERT_EQ(requestor.Init("http://127.0.0.1:9/"), S_OK);
    const ProxySettings got = requestor.Proxy();
    EXPECT_EQ(got, c.expected) << got.accessType << " " << got.proxy << " " << got.bypass;
    if (c.warning != nullptr) {
      EXPECT_TRUE(log_->Contains(std::string("Cannot use the proxy configuration script ") + Url(c.path)));
      EXPECT_TRUE(log_->Contains(c.warning)) << log_->All();
    }
  }
  if (!runner) std::cout << "libproxy has no script runner here: valid scripts fell back as well\n";
}

TEST(ProxyScript, HidesUserInfoInLoggedAddresses) {
  EXPECT_EQ(UrlForLog("http://user:secret@pac.corp:8080/p.pac?x=@"), "http://pac.corp:8080/p.pac?x=@");
  EXPECT_EQ(UrlForLog("http://pac.corp/p@c.pac"), "http://pac.corp/p@c.pac");
}

}  // namespace
}  // namespace korvex
