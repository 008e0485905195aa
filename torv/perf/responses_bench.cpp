// Measures the responses client and `ask` against the fake model API on 127.0.0.1:
// the time from the fake writing response.completed to `respond` returning while the
// connection stays open, the peak memory over a long stream of events that add no text,
// and `ask` end to end with a warm engine cache beside the engine opening alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sys/fs.h"
#include "drel/engine/engine.h"
#include "drel/engine/index/deletion_index.h"
#include "drel/engine/language/vocab.h"
#include "tests/fakes/fake_model_api.h"
#include "torv-llm/chatgpt/api/responses.h"
#include "torv-llm/chatgpt/store/store.h"
#include "torv-llm/cli/inference_commands.h"
#include "torv-llm/provider/data_home.h"

namespace {

namespace chatgpt = torv::chatgpt;
namespace fakes = torv::fakes;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads one "Name:   123 kB" line of /proc/self/status, in kB.
long status_kb(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Resets the peak resident size so VmHWM measures from here.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A signed-in default profile in a scratch store, talking to a fake model API.
struct Account {
  Account() {
    char pattern[] = "/tmp/torv-respbench-XXXXXX";
    dir = ::mkdtemp(pattern);
    chatgpt::Credentials c;
    c.issuer = "http://127.0.0.1:1";
    c.subject = "user-1";
    c.client_id = "client-1";
    c.ext_agent_host_id = "urn:uuid:00000000-0000-4000-8000-000000000000";
    c.id_token = "id";
    c.access_token = "at-0";
    c.refresh_token = "rt-0";
    c.token_type = "Bearer";
    c.expires_in = 3600;
    c.scopes = {"chatgpt.tokens.use.direct"};
    c.saved_at = static_cast<std::int64_t>(chatgpt::now_secs());
    c.expires_at = c.saved_at + 86400;
    (void)chatgpt::save_credentials(dir, c);
    config = chatgpt::make_client_config("http://127.0.0.1:1", api.base(),
                                         chatgpt::StoreHandle{dir, dir, "default"});
  }
  ~Account() { std::filesystem::remove_all(dir); }

  fakes::FakeModelApi api;
  std::string dir;
  chatgpt::ClientConfig config;
};

chatgpt::ProviderRequest hello() {
  chatgpt::ProviderRequest request;
  request.messages.push_back({"hi", chatgpt::Role::User});
  request.model = "m-1";
  return request;
}

void BM_CompletedToReturn(benchmark::State& state) {
  Account account;
  fakes::ApiAnswer held = fakes::hello_stream();
  held.hold_open = true;
  account.api.set_responses(held);
  std::vector<double> ms;
  for (auto _ : state) {
    auto answer = chatgpt::respond(account.config, hello());
    std::int64_t returned = steady_ns();
    if (!answer) {
      state.SkipWithError("respond failed");
      break;
    }
    ms.push_back(static_cast<double>(returned - account.api.last_chunk_written_ns()) / 1e6);
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_CompletedToReturn)->Iterations(300)->Unit(benchmark::kMillisecond);

// Streams `mib` MiB of events that add no text, then the completion.
void BM_LongStreamPeakMemory(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  std::string chunk;
  while (chunk.size() < (std::size_t{64} << 10)) {
    chunk += "data: {\"type\":\"response.in_progress\",\"sequence_number\":1}\n\n";
  }
  Account account;
  fakes::ApiAnswer stream;
  stream.content_type = "text/event-stream";
  stream.generate = [total, chunk](std::size_t i) -> std::optional<std::string> {
    std::size_t sent = i * chunk.size();
    if (sent < total) return chunk;
    if (sent < total + chunk.size())
      return std::string("data: {\"type\":\"response.completed\"}\n\n");
    return std::nullopt;
  };
  account.api.set_responses(stream);
  (void)chatgpt::respond(account.config, hello());  // warm: connections, allocator
  for (auto _ : state) {
    long before = status_kb("VmRSS");
    reset_peak();
    auto answer = chatgpt::respond(account.config, hello());
    long peak = status_kb("VmHWM");
    if (!answer) {
      state.SkipWithError("respond failed");
      break;
    }
    state.counters["peak_above_baseline_MB"] = static_cast<double>(peak - before) / 1024.0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_LongStreamPeakMemory)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string source_root() { return std::string(TORV_SOURCE_ROOT) + "/torv"; }

// The engine opening of ask alone: language data, profile, engine with a warm cache.
void BM_AskEngineOpening(benchmark::State& state) {
  char pattern[] = "/tmp/torv-askcache-XXXXXX";
  std::string cache = ::mkdtemp(pattern);
  auto open = [&] {
    auto vocab = torv::drel::engine::load_vocab(source_root() + "/datasets/english");
    auto profile = torv::provider::load_personal_profile(source_root(), "default");
    return torv::drel::engine::build_engine(std::move(vocab).value(), std::move(profile).value(),
                                            cache);
  };
  (void)open();  // writes the cache
  for (auto _ : state) benchmark::DoNotOptimize(open());
  std::filesystem::remove_all(cache);
}
BENCHMARK(BM_AskEngineOpening)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// `ask` in process against the fake, engine opening included, warm cache.
void BM_AskEndToEnd(benchmark::State& state) {
  Account account;
  std::string cache = account.dir + "/cache";
  ::setenv("DREL_HOME", source_root().c_str(), 1);
  ::setenv("DREL_CACHE_DIR", cache.c_str(), 1);
  std::vector<std::string> args = {"--model", "m-1", "wat", "r", "u", "doin", "tmrw"};
  std::ostringstream out, err;
  torv::chatgpt::cli::CommandContext context{account.config, args, out, err};
  (void)torv::chatgpt::cli::run_ask(context);  // writes the cache
  for (auto _ : state) {
    out.str("");
    err.str("");
    if (!torv::chatgpt::cli::run_ask(context)) {
      state.SkipWithError("ask failed");
      break;
    }
  }
}
BENCHMARK(BM_AskEndToEnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
