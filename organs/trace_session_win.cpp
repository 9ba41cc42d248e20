// The kernel trace session through the system's event tracing: the session
// and its three providers, the real-time consumer on its own thread, and the
// property reader over the trace data helper.
#include <windows.h>

#include <evntcons.h>
#include <evntrace.h>
#include <objbase.h>
#include <tdh.h>

#include <cstring>
#include <thread>
#include <vector>

#include "organs/trace_session.hpp"
#include "sys/error_text.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

// MinGW's headers lack the event-id filter of the providers.
constexpr ULONG kEventFilterTypeEventId = 0x80000200;
// The layout the system reads: an include flag, a count, then the ids. The array has room for
// three, so a provider can list at most three events.
struct EventIdFilter {
  BOOLEAN filter_in;
  UCHAR reserved;
  USHORT count;
  USHORT events[3];
};

// The wide form of TRACE_SESSION_NAME. Start, stop and consumer all go by this name, which is how
// stop_session finds a session left by an earlier run.
constexpr std::wstring_view kSessionName = L"Quorvane-Processus";
constexpr UCHAR kVerbose = 5;

enum class Callback : std::uint8_t { process, file, network };

struct Provider {
  GUID guid;
  ULONGLONG any_keyword;
  std::vector<USHORT> events;
  Callback callback;
};

// The order matters: on_event_record picks the callback by index into this table, so a provider
// that moves must move there too.
const Provider kProviders[] = {
    {{0x22FB2CD6, 0x0E7B, 0x422B, {0xA0, 0xC7, 0x2F, 0xAD, 0x1F, 0xD0, 0xE7, 0x16}}, 0x50, {1, 5}, Callback::process},
    {{0xEDD08927, 0x9CC4, 0x4E65, {0xB9, 0x70, 0xC2, 0x56, 0x0F, 0xB5, 0xC2, 0x89}},
     0xC80,
     {12, 26, 27},
     Callback::file},
    {{0x7DD42A49, 0x5329, 0x4832, {0x8D, 0xFD, 0x43, 0xD9, 0x79, 0x15, 0x3A, 0x88}}, 0x10, {12}, Callback::network},
};

// A properties block followed by room for the session name and a log-file name.
struct PropertiesBlock {
  std::vector<std::uint64_t> storage;  // 8-byte aligned
  EVENT_TRACE_PROPERTIES *get() { return reinterpret_cast<EVENT_TRACE_PROPERTIES *>(storage.data()); }
};

// Builds the block for a stop, with room for both names that the system may write back. For the
// 18-character name, the size is (128 + 72 + 7) / 8 * 8 = 200 bytes; the session name starts at
// 120 and the log-file name at 160, 40 bytes each.
PropertiesBlock stop_block() {
  const std::size_t n = kSessionName.size();
  const std::size_t bytes = (128 + 4 * n + 7) / 8 * 8;
  PropertiesBlock block{std::vector<std::uint64_t>(bytes / 8, 0)};
  EVENT_TRACE_PROPERTIES *p = block.get();
  p->Wnode.BufferSize = static_cast<ULONG>(bytes);
  p->LoggerNameOffset = 120;
  p->LogFileNameOffset = static_cast<ULONG>(124 + 2 * n);
  return block;
}

// Builds the block for a start: the properties, then room for the session name and its terminator.
// With 120 bytes of properties on 64-bit Windows, that is (120 + 38 + 7) / 8 * 8 = 160 bytes.
// StartTraceW copies the name to LoggerNameOffset itself, so only the offset is set.
PropertiesBlock start_block() {
  const std::size_t bytes = (sizeof(EVENT_TRACE_PROPERTIES) + (kSessionName.size() + 1) * sizeof(wchar_t) + 7) / 8 * 8;
  PropertiesBlock block{std::vector<std::uint64_t>(bytes / 8, 0)};
  EVENT_TRACE_PROPERTIES *p = block.get();
  p->Wnode.BufferSize = static_cast<ULONG>(bytes);
  p->Wnode.Flags = WNODE_FLAG_TRACED_GUID;
  p->Wnode.ClientContext = 1;  // time stamps from the performance counter
  if (FAILED(CoCreateGuid(&p->Wnode.Guid))) p->Wnode.Guid = GUID{};
  // Buffers are sized in kilobytes and the flush timer in seconds, so a partly filled buffer
  // reaches the consumer after about a second.
  p->BufferSize = 32;
  p->FlushTimer = 1;
  // Real-time delivery only, so no log-file name is given. Events from different processors share
  // common buffers, which keeps them from being delivered out of order.
  p->LogFileMode = EVENT_TRACE_REAL_TIME_MODE | EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING;
  p->LoggerNameOffset = sizeof(EVENT_TRACE_PROPERTIES);
  return block;
}

// Reads one event's properties by name through the trace data helper, which
// keeps the schemas it has looked up.
class TdhProperties final : public TraceProperties {
 public:
  // The record is borrowed from the running callback and is not valid after it returns, so this
  // object must not outlive that call.
  explicit TdhProperties(EVENT_RECORD *record) : record_(record) {}

  std::optional<std::uint32_t> u32(std::string_view name) override { return number<std::uint32_t>(name); }
  std::optional<std::uint16_t> u16(std::string_view name) override { return number<std::uint16_t>(name); }
  std::optional<std::uint64_t> u64(std::string_view name) override { return number<std::uint64_t>(name); }
  std::optional<std::string> text(std::string_view name) override {
    const auto bytes = read(name);
    if (!bytes) return std::nullopt;
    // Halving the size drops an odd last byte: 7 bytes give 3 units. The terminators are then
    // trimmed, so a property holding only zeros becomes an empty string, not nullopt.
    std::u16string units(bytes->size() / 2, u'\0');
    std::memcpy(units.data(), bytes->data(), units.size() * 2);
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return sys::utf16_to_utf8(units);
  }

 private:
  template <typename T>
  std::optional<T> number(std::string_view name) {
    const auto bytes = read(name);
    // The size must match exactly: a 4-byte property asked for through u64 gives nullopt, not a
    // widened value.
    if (!bytes || bytes->size() != sizeof(T)) return std::nullopt;
    T value{};
    std::memcpy(&value, bytes->data(), sizeof(T));
    return value;
  }

  std::optional<std::vector<BYTE>> read(std::string_view name) {
    // The descriptor holds only the address of this string, so it must live until both helper
    // calls are done.
    const std::wstring wide = sys::widen(name);
    PROPERTY_DATA_DESCRIPTOR descriptor{};
    descriptor.PropertyName = reinterpret_cast<ULONGLONG>(wide.c_str());
    // ULONG_MAX asks for the property as a whole instead of one array element.
    descriptor.ArrayIndex = ULONG_MAX;
    ULONG size = 0;
    if (TdhGetPropertySize(record_, 0, nullptr, 1, &descriptor, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> bytes(size);
    // A property of size zero is present but empty: it skips the second call and returns an empty
    // vector, unlike a failed lookup.
    if (size != 0 && TdhGetProperty(record_, 0, nullptr, 1, &descriptor, size, bytes.data()) != ERROR_SUCCESS)
      return std::nullopt;
    return bytes;
  }

  EVENT_RECORD *record_;
};

// Bound to the consumer as its context: what the three callbacks share.
struct ConsumerContext {
  std::shared_ptr<TraceSink> sink;
  std::shared_ptr<const TraceWatchList> watched;
  std::uint32_t own_pid = 0;
};

// Runs on the consumer thread, inside ProcessTrace. It wraps the raw record in a header and a
// property reader, then hands both to the callback of the provider that sent it; records from
// other providers are ignored.
void WINAPI on_event_record(EVENT_RECORD *record) {
  auto *context = static_cast<ConsumerContext *>(record->UserContext);
  if (context == nullptr) return;
  // The session stamps its events from the performance counter, and a consumer
  // opened without raw time stamps receives them converted to system time:
  // the unit and epoch of a process's creation time.
  const TraceRecordHeader header{record->EventHeader.ProcessId, record->EventHeader.EventDescriptor.Id,
                                 static_cast<std::uint64_t>(record->EventHeader.TimeStamp.QuadPart)};
  TdhProperties properties(record);
  const GUID &provider = record->EventHeader.ProviderId;
  if (IsEqualGUID(provider, kProviders[0].guid))
    on_process_event(header, properties, *context->sink);
  else if (IsEqualGUID(provider, kProviders[1].guid))
    on_file_event(header, properties, *context->sink, *context->watched, context->own_pid);
  else if (IsEqualGUID(provider, kProviders[2].guid))
    on_network_event(header, properties, *context->sink, context->own_pid);
}

// Owns the session handle, the consumer and its thread. It is created as soon as the session has
// started, so that a failure in a later step still stops the session through the destructor.
class EtwTrace final : public RunningTrace {
 public:
  EtwTrace(TRACEHANDLE session, std::unique_ptr<ConsumerContext> context)
      : session_(session), context_(std::move(context)) {}

  EtwTrace(const EtwTrace &) = delete;
  EtwTrace &operator=(const EtwTrace &) = delete;

  ~EtwTrace() override {
    PropertiesBlock block = stop_block();
    // The session is addressed by its handle, so no name is passed.
    ControlTraceW(session_, nullptr, block.get(), EVENT_TRACE_CONTROL_STOP);
    if (consumer_ != INVALID_PROCESSTRACE_HANDLE) CloseTrace(consumer_);
    // The join must come last: ProcessTrace blocks until the session stops or its handle is
    // closed. It must also finish before the members go, since callbacks use context_ up to that
    // point.
    if (thread_.joinable()) thread_.join();
  }

  // 0 on success, else the system error.
  ULONG open_consumer() {
    // LoggerName takes a writable pointer, hence the local copy of the constant.
    std::wstring name(kSessionName);
    EVENT_TRACE_LOGFILEW logfile{};
    logfile.LoggerName = name.data();
    logfile.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME | PROCESS_TRACE_MODE_EVENT_RECORD;
    logfile.EventRecordCallback = on_event_record;
    // A raw pointer that comes back as each record's UserContext. The context is on the heap, so
    // its address holds for as long as this object lives.
    logfile.Context = context_.get();
    consumer_ = OpenTraceW(&logfile);
    if (consumer_ == INVALID_PROCESSTRACE_HANDLE) return GetLastError();
    return ERROR_SUCCESS;
  }

  void start_consumer() {
    // The thread captures the handle by value and never touches this object.
    thread_ = std::thread([handle = consumer_] {
      TRACEHANDLE handles[1] = {handle};
      ProcessTrace(handles, 1, nullptr, nullptr);
    });
  }

 private:
  TRACEHANDLE session_;
  TRACEHANDLE consumer_ = INVALID_PROCESSTRACE_HANDLE;
  std::unique_ptr<ConsumerContext> context_;
  std::thread thread_;
};

ULONG enable_provider(TRACEHANDLE session, const Provider &provider) {
  EventIdFilter filter{};
  filter.filter_in = TRUE;
  filter.count = static_cast<USHORT>(provider.events.size());
  for (std::size_t i = 0; i < provider.events.size(); ++i) filter.events[i] = provider.events[i];
  EVENT_FILTER_DESCRIPTOR descriptor{};
  descriptor.Ptr = reinterpret_cast<ULONGLONG>(&filter);
  // Only the ids in use count towards the size: 4 bytes of header plus 2 per id, so 8 for two
  // events and 10 for three.
  descriptor.Size = static_cast<ULONG>(offsetof(EventIdFilter, events) + provider.events.size() * sizeof(USHORT));
  descriptor.Type = kEventFilterTypeEventId;
  ENABLE_TRACE_PARAMETERS parameters{};
  parameters.Version = ENABLE_TRACE_PARAMETERS_VERSION_2;
  parameters.EnableFilterDesc = &descriptor;
  parameters.FilterDescCount = 1;
  // The first 0 requires no further keywords beyond any_keyword. The second is the timeout: the
  // call does not wait for the provider to be enabled.
  return EnableTraceEx2(session, &provider.guid, EVENT_CONTROL_CODE_ENABLE_PROVIDER, kVerbose, provider.any_keyword, 0,
                        0, &parameters);
}

TraceStartFailure failure(const char *step, ULONG code) {
  return trace_start_failure(code, std::string(step) + " : " + sys::system_message(code));
}

class SystemTraceControl final : public TraceControl {
 public:
  bool stop_session() override {
    PropertiesBlock block = stop_block();
    // With a zero handle the session is found by name, so one started by another process can be
    // stopped. Any error, including no such session, gives false.
    return ControlTraceW(0, std::wstring(kSessionName).c_str(), block.get(), EVENT_TRACE_CONTROL_STOP) == ERROR_SUCCESS;
  }

  std::expected<TraceSession, TraceStartFailure> start_session(std::shared_ptr<const TraceWatchList> watched) override {
    TraceSession session;
    session.receiver = std::make_shared<TraceChannel>(TRACE_CHANNEL_CAPACITY);
    session.sink = std::make_shared<TraceSink>();
    // The sink and the session hold the same channel: callbacks send through one, the substrate
    // receives through the other.
    session.sink->sender = session.receiver;
    auto context =
        std::make_unique<ConsumerContext>(ConsumerContext{session.sink, std::move(watched), GetCurrentProcessId()});

    PropertiesBlock block = start_block();
    TRACEHANDLE handle = 0;
    if (const ULONG code = StartTraceW(&handle, std::wstring(kSessionName).c_str(), block.get()); code != ERROR_SUCCESS)
      return std::unexpected(failure("demarrage de la session", code));
    // The session's clock counts from its start: read it at once, so that the
    // loop can tell where that clock stands against the system clock.
    session.receiver->set_clock_anchor(read_system_clocks());
    // From here on `trace` owns the session, and each early return below stops it.
    auto trace = std::make_unique<EtwTrace>(handle, std::move(context));
    for (const Provider &provider : kProviders)
      if (const ULONG code = enable_provider(handle, provider); code != ERROR_SUCCESS)
        return std::unexpected(failure("activation d'un fournisseur", code));
    if (const ULONG code = trace->open_consumer(); code != ERROR_SUCCESS)
      return std::unexpected(failure("ouverture du consommateur", code));
    // The thread starts last, once no step that can fail remains.
    trace->start_consumer();
    session.trace = std::move(trace);
    return session;
  }
};

}  // namespace

std::unique_ptr<TraceControl> system_trace_control() { return std::make_unique<SystemTraceControl>(); }

}  // namespace quorv::organs
