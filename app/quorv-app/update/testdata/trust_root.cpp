// Test-only: adds the local test server's throw-away root to the prefix's
// trusted roots, or takes it away again. It runs as a process of its own
// before the tests, because a process reads the trusted roots only once.
//   trust_root add|remove <certificate.der>
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring action = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) return 1;
  const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return 1;
  PCCERT_CONTEXT added = nullptr;
  BOOL done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added);
  if (done && action == L"remove") {
    done = CertDeleteCertificateFromStore(added);  // frees the context too
    added = nullptr;
  }
  if (added != nullptr) CertFreeCertificateContext(added);
  CertCloseStore(store, 0);
  return done ? 0 : 1;
}
