/*
 * Shows a Windows toast through WinRT interfaces declared here by hand. show_toast gives a
 * SystemToasts to show_toast_on, which enters the apartment, registers the console's id and then
 * reaches show_notification. That function loads the XML, makes a toast from it, attaches an
 * ActivatedHandler and shows it through a notifier. A toast that was shown replaces the one in
 * last_toast, so it and its handler outlive the call. Owned holds the COM references and Text the
 * HSTRINGs.
 */
#include <windows.h>

#include <inspectable.h>
#include <objidl.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "app/quorv-app/shell/toast.hpp"
#include "app/quorv-app/shell/toast_sequence.hpp"
#include "sys/app_user_model.hpp"
#include "sys/utf.hpp"

// The notification interfaces this console calls, as far as it calls them; the
// toolchain's headers do not declare them.
namespace quorv::app::winrt {

struct Token {
  std::int64_t value;
};

// In this and the interfaces below, the order and signatures of the methods matter more than their
// names: a call goes through the slot at that position in the object's table, so a method moved or
// dropped would send later calls to the wrong function.
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// The five methods before add_Activated are declared to put it in its right slot; it is the only
// one called here.
struct IToastNotification : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Content(void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(void*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IUnknown* handler, Token* token) = 0;
};

struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IUnknown* content, IToastNotification** toast) = 0;
};

struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
};

// CreateToastNotifier is not called, but it has to stay first to keep the slot of the variant that
// takes an id.
struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** notifier) = 0;
};

constexpr IID kXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
constexpr IID kXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
constexpr IID kToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
constexpr IID kToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
// The typed event handler of a toast's Activated event.
constexpr IID kActivatedHandler = {0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};
constexpr IID kAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

}  // namespace quorv::app::winrt

namespace quorv::app {
namespace {

// Gives a reference back instead of deleting, since a COM object frees itself by its own count.
struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
// Takes over the reference that a creating call or QueryInterface hands out, without an AddRef of
// its own.
template <typename T>
using Owned = std::unique_ptr<T, Releaser>;

// Owns an HSTRING made from a copy of the text. If the creation fails the handle stays null, which
// WinRT reads as the empty string and WindowsDeleteString accepts, so no caller has to test for it
// before the call.
class Text {
 public:
  explicit Text(std::wstring_view text) {
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &handle_))) handle_ = nullptr;
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { WindowsDeleteString(handle_); }
  [[nodiscard]] HSTRING get() const { return handle_; }

 private:
  HSTRING handle_ = nullptr;
};

// Answers a click on the toast; alive as long as the toast holds it.
class ActivatedHandler final : public IUnknown {
 public:
  explicit ActivatedHandler(std::function<void()> on_click) : on_click_(std::move(on_click)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override {
    // kAgileObject only marks an object: answering to it tells COM that the handler may be called
    // directly from any apartment. The click function must therefore stand being run on another
    // thread than the one that showed the toast.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, winrt::kAgileObject) ||
        IsEqualIID(iid, winrt::kActivatedHandler)) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The count is read into `left` first because the members are gone after the delete. The
    // object has to come from new.
    if (left == 0) delete this;
    return left;
  }
  // The event handler's one method, after IUnknown's.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable*) {
    on_click_();
    return S_OK;
  }

 private:
  std::function<void()> on_click_;
  // Starts at one for whoever made the object; show_notification's Owned takes that reference over
  // and gives it back when the function returns.
  std::atomic<ULONG> references_{1};
};

// The toast shown last, kept with its click handler after show_toast returns.
std::mutex last_toast_mutex;
Owned<winrt::IToastNotification> last_toast;

// Called on the thread that shows the toast, which has entered its apartment
// first.
HRESULT show_notification(const std::string& document_text, std::function<void()> on_click) {
  IInspectable* raw_document = nullptr;
  // A success code with a null object counts as a failure too. It becomes E_POINTER, because
  // returning the success code would make show_toast_on report a toast that was never shown.
  if (const HRESULT made = RoActivateInstance(Text(L"Windows.Data.Xml.Dom.XmlDocument").get(), &raw_document);
      FAILED(made) || !raw_document)
    return FAILED(made) ? made : E_POINTER;
  const Owned<IInspectable> document(raw_document);
  void* raw = nullptr;
  // The same document is asked for two interfaces: this one to load the text, and kXmlDocument
  // below to serve as the toast's content. An Owned takes each pointer over before `raw` is used
  // again, so no reference is lost.
  if (const HRESULT found = document->QueryInterface(winrt::kXmlDocumentIO, &raw); FAILED(found)) return found;
  const Owned<winrt::IXmlDocumentIO> loader(static_cast<winrt::IXmlDocumentIO*>(raw));
  if (const HRESULT loaded = loader->LoadXml(Text(sys::widen(document_text)).get()); FAILED(loaded)) return loaded;
  if (const HRESULT found = document->QueryInterface(winrt::kXmlDocument, &raw); FAILED(found)) return found;
  const Owned<IUnknown> content(static_cast<IUnknown*>(raw));

  // Factories found once serve the rest of the process.
  static winrt::IToastNotificationFactory* toasts = nullptr;
  static winrt::IToastNotificationManagerStatics* manager = nullptr;
  if (!toasts)
    if (const HRESULT got = RoGetActivationFactory(Text(L"Windows.UI.Notifications.ToastNotification").get(),
                                                   winrt::kToastNotificationFactory, reinterpret_cast<void**>(&toasts));
        FAILED(got))
      return got;
  winrt::IToastNotification* raw_toast = nullptr;
  if (const HRESULT made = toasts->CreateToastNotification(content.get(), &raw_toast); FAILED(made) || !raw_toast)
    return FAILED(made) ? made : E_POINTER;
  Owned<winrt::IToastNotification> toast(raw_toast);

  const Owned<ActivatedHandler> handler(new ActivatedHandler(std::move(on_click)));
  winrt::Token token{};
  // Attached before Show, so that no click can come before there is a handler. The token, which
  // would serve to detach it, is not kept: the handler stays for the toast's life.
  if (const HRESULT added = toast->add_Activated(handler.get(), &token); FAILED(added)) return added;

  if (!manager)
    if (const HRESULT got =
            RoGetActivationFactory(Text(L"Windows.UI.Notifications.ToastNotificationManager").get(),
                                   winrt::kToastNotificationManagerStatics, reinterpret_cast<void**>(&manager));
        FAILED(got))
      return got;
  winrt::IToastNotifier* raw_notifier = nullptr;
  // The id must be the one that register_app_id registers; both take it from the same constant.
  if (const HRESULT made = manager->CreateToastNotifierWithId(Text(sys::kConsoleAppUserModelId).get(), &raw_notifier);
      FAILED(made) || !raw_notifier)
    return FAILED(made) ? made : E_POINTER;
  const Owned<winrt::IToastNotifier> notifier(raw_notifier);
  if (const HRESULT shown = notifier->Show(toast.get()); FAILED(shown)) return shown;

  std::lock_guard lock(last_toast_mutex);
  // Reached only once Show has succeeded, so a failed toast leaves the earlier one and its handler
  // in place. The move releases the earlier one.
  last_toast = std::move(toast);
  return S_OK;
}

// Keeps nothing in the object: what has to last is held per thread or in statics, so show_toast
// can make a new one for each toast.
class SystemToasts final : public ToastSystem {
 public:
  // A single-threaded apartment, as the folder picker enters on the same
  // thread; entered once and kept for the thread's life, since the toast
  // shown last outlives the call.
  std::int32_t enter_apartment() override {
    thread_local std::optional<HRESULT> entered;
    if (entered) return *entered;
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Remembered only when the thread has an apartment, of either kind. After another failure
    // `entered` stays empty and the next toast tries again.
    if (SUCCEEDED(result) || result == RPC_E_CHANGED_MODE) entered = result;
    return result;
  }

  // A registry read when the id is in place already; written again when
  // something removed it while the console ran.
  bool register_app_id() override {
    return sys::register_app_user_model_id(sys::kConsoleAppUserModelId, sys::kConsoleDisplayName).has_value();
  }

  std::int32_t show(const std::string& document, std::function<void()> on_click) override {
    return show_notification(document, std::move(on_click));
  }
};

}  // namespace

bool show_toast(const std::string& title, const std::string& body, std::function<void()> on_click) {
  SystemToasts system;
  return show_toast_on(system, title, body, std::move(on_click)) == ToastOutcome::Shown;
}

}  // namespace quorv::app
