#include <windows.h>

#include <inspectable.h>
#include <objidl.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "app/quorv-app/shell/guard_control.hpp"
#include "app/quorv-app/shell/toast.hpp"
#include "sys/utf.hpp"

// The notification interfaces this console calls, as far as it calls them; the
// toolchain's headers do not declare them.
namespace quorv::app::winrt {

struct Token {
  std::int64_t value;
};

struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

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

struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T>
using Owned = std::unique_ptr<T, Releaser>;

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

// The factory of a runtime class; a thread without an apartment joins the
// process's multithreaded one first.
HRESULT activation_factory(std::wstring_view class_name, const IID& iid, void** factory) {
  const Text name(class_name);
  HRESULT result = RoGetActivationFactory(name.get(), iid, factory);
  if (result == CO_E_NOTINITIALIZED) {
    static std::once_flag joined;
    std::call_once(joined, [] {
      CO_MTA_USAGE_COOKIE cookie{};
      CoIncrementMTAUsage(&cookie);  // held for the rest of the process
    });
    result = RoGetActivationFactory(name.get(), iid, factory);
  }
  return result;
}

// Answers a click on the toast; alive as long as the toast holds it.
class ActivatedHandler final : public IUnknown {
 public:
  explicit ActivatedHandler(std::function<void()> on_click) : on_click_(std::move(on_click)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override {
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
  std::atomic<ULONG> references_{1};
};

// The toast shown last, kept with its click handler after show_toast returns.
std::mutex last_toast_mutex;
Owned<winrt::IToastNotification> last_toast;

std::wstring toast_document(const std::string& title, const std::string& body) {
  return sys::widen("<toast><visual><binding template=\"ToastGeneric\"><text>" + escape_toast_xml(title) +
                    "</text><text>" + escape_toast_xml(body) + "</text></binding></visual></toast>");
}

}  // namespace

bool show_toast(const std::string& title, const std::string& body, std::function<void()> on_click) {
  IInspectable* raw_document = nullptr;
  if (FAILED(RoActivateInstance(Text(L"Windows.Data.Xml.Dom.XmlDocument").get(), &raw_document)) || !raw_document)
    return false;
  const Owned<IInspectable> document(raw_document);
  void* raw = nullptr;
  if (FAILED(document->QueryInterface(winrt::kXmlDocumentIO, &raw))) return false;
  const Owned<winrt::IXmlDocumentIO> loader(static_cast<winrt::IXmlDocumentIO*>(raw));
  if (FAILED(loader->LoadXml(Text(toast_document(title, body)).get()))) return false;
  if (FAILED(document->QueryInterface(winrt::kXmlDocument, &raw))) return false;
  const Owned<IUnknown> content(static_cast<IUnknown*>(raw));

  // Factories found once serve the rest of the process.
  static winrt::IToastNotificationFactory* toasts = nullptr;
  static winrt::IToastNotificationManagerStatics* manager = nullptr;
  if (!toasts && FAILED(activation_factory(L"Windows.UI.Notifications.ToastNotification",
                                           winrt::kToastNotificationFactory, reinterpret_cast<void**>(&toasts))))
    return false;
  winrt::IToastNotification* raw_toast = nullptr;
  if (FAILED(toasts->CreateToastNotification(content.get(), &raw_toast)) || !raw_toast) return false;
  Owned<winrt::IToastNotification> toast(raw_toast);

  const Owned<ActivatedHandler> handler(new ActivatedHandler(std::move(on_click)));
  winrt::Token token{};
  if (FAILED(toast->add_Activated(handler.get(), &token))) return false;

  if (!manager &&
      FAILED(activation_factory(L"Windows.UI.Notifications.ToastNotificationManager",
                                winrt::kToastNotificationManagerStatics, reinterpret_cast<void**>(&manager))))
    return false;
  winrt::IToastNotifier* raw_notifier = nullptr;
  if (FAILED(manager->CreateToastNotifierWithId(Text(kConsoleAppId).get(), &raw_notifier)) || !raw_notifier)
    return false;
  const Owned<winrt::IToastNotifier> notifier(raw_notifier);
  if (FAILED(notifier->Show(toast.get()))) return false;

  std::lock_guard lock(last_toast_mutex);
  last_toast = std::move(toast);
  return true;
}

}  // namespace quorv::app
