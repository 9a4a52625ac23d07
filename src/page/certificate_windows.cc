// The server's certificate, verified on Windows before a request goes
// out (see http_system.h): curl's Schannel leaves the check to a part of
// Windows that wine lacks, and a system's SSL policy may not know an
// address for a name, so the chain, the policy and the names are asked
// here, the same under wine as on Windows.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <sspi.h>
#include <schannel.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "errors/failure.h"
#include "page/ascii_case.h"
#include "page/http_system.h"
#include "platform/windows_text.h"

namespace page {

using platform::to_utf8;
using platform::to_wide;

namespace {

using errors::Failure;

struct StoreClose {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

// The certificates of a PEM file in a store of their own. Throws
// CA_FILE_UNREADABLE when the file cannot be read.
Store certificates_of(const std::string& file) {
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  std::ifstream in(std::filesystem::path(to_wide(file)), std::ios::binary);
  if (!in) throw errors::failure_error(Failure::CA_FILE_UNREADABLE, {errors::one_line(file)});
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  std::size_t at = 0;
  while (store && (at = pem.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos) {
    const std::size_t end = pem.find(END, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + END.size() - at);
    DWORD size = 0;
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      std::string der(size, '\0');
      if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                               CRYPT_STRING_BASE64HEADER,
                               reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
        CertAddEncodedCertificateToStore(static_cast<HCERTSTORE>(store.get()), X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.data()), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr);
      }
    }
    at = end;
  }
  return store;
}

Failure problem_of(DWORD error) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
      return Failure::CERTIFICATE_UNTRUSTED_ISSUER;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return Failure::CERTIFICATE_WRONG_HOST;
    case static_cast<DWORD>(CERT_E_EXPIRED):
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
      return Failure::CERTIFICATE_OUT_OF_DATE;
    case static_cast<DWORD>(CRYPT_E_REVOKED):
      return Failure::CERTIFICATE_REVOKED;
    default:
      return Failure::CERTIFICATE_INVALID;
  }
}

Failure problem_of_chain(DWORD status) {
  if ((status & CERT_TRUST_IS_REVOKED) != 0) return Failure::CERTIFICATE_REVOKED;
  if ((status & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED)) != 0) {
    return Failure::CERTIFICATE_OUT_OF_DATE;
  }
  if ((status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT |
                 CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC)) != 0) {
    return Failure::CERTIFICATE_UNTRUSTED_ISSUER;
  }
  return Failure::CERTIFICATE_INVALID;
}

// The error of the SSL policy for `chain`, 0 when it holds. Names are
// left to names_host: not every system's policy knows an address.
DWORD policy_error(PCCERT_CHAIN_CONTEXT chain, DWORD flags) {
  constexpr DWORD IGNORE_NAME = 0x00001000;  // SECURITY_FLAG_IGNORE_CERT_CN_INVALID
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = IGNORE_NAME;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = flags;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    return static_cast<DWORD>(CERT_E_CHAINING);
  }
  return status.dwError;
}

// A name of a certificate matches `host` whole, or as "*.rest" for one
// whole leftmost label and the rest.
bool name_matches(std::string_view name, std::string_view host) {
  if (name.substr(0, 2) == "*.") {
    const std::size_t dot = host.find('.');
    return dot != std::string_view::npos && dot > 0 && same_ignoring_case(name.substr(1), host.substr(dot));
  }
  return same_ignoring_case(name, host);
}

// `host` as the bytes of an IPv4 or IPv6 address; "" for a name.
std::string address_bytes(const std::string& host) {
  in_addr v4{};
  if (InetPtonA(AF_INET, host.c_str(), &v4) == 1) {
    return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
  }
  in6_addr v6{};
  const std::string bare = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  if (InetPtonA(AF_INET6, bare.c_str(), &v6) == 1) {
    return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
  }
  return {};
}

// Whether the certificate is for `host`: one of its alternative names,
// a DNS name (never a wildcard for an address) or an address of the same
// bytes; where it has neither kind, its common name.
bool names_host(PCCERT_CONTEXT certificate, const std::string& host) {
  const std::string address = address_bytes(host);
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  bool has_names = false;
  if (extension != nullptr) {
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size)) {
      return false;
    }
    const std::unique_ptr<CERT_ALT_NAME_INFO, decltype(&LocalFree)> held(names, LocalFree);
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        has_names = true;
        if (address.empty() && name_matches(to_utf8(entry.pwszDNSName), host)) return true;
      } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
        has_names = true;
        const std::string_view bytes(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                                     entry.IPAddress.cbData);
        if (!address.empty() && bytes == address) return true;
      }
    }
  }
  if (has_names) return false;
  wchar_t common[256] = L"";
  CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                     common, 256);
  return address.empty() ? name_matches(to_utf8(common), host) : to_utf8(common) == host;
}

using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, decltype(&CertFreeCertificateChain)>;

Chain chain_of(PCCERT_CONTEXT certificate, HCERTSTORE extra, CERT_CHAIN_PARA& para,
               DWORD flags) {
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, extra, &para, flags, nullptr,
                               &chain)) {
    chain = nullptr;
  }
  return Chain(chain, CertFreeCertificateChain);
}

// Whether the root the chain ends in is one of `trusted`'s.
bool ends_in(PCCERT_CHAIN_CONTEXT chain, HCERTSTORE trusted) {
  if (trusted == nullptr || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return false;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(trusted, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
  if (found == nullptr) return false;
  CertFreeCertificateContext(found);
  return true;
}

}  // namespace

std::optional<Failure> refused_certificate(CURL* curl, const std::string& host,
                                           const std::string& ca_file) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
      session == nullptr || session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr) {
    return Failure::CERTIFICATE_INVALID;
  }
  PCCERT_CONTEXT certificate = nullptr;
  if (QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals),
                              SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
      certificate == nullptr) {

    return Failure::CERTIFICATE_INVALID;
  }
  std::unique_ptr<const CERT_CONTEXT, decltype(&CertFreeCertificateContext)> held(
      certificate, CertFreeCertificateContext);
  const Store trusted = ca_file.empty() ? Store() : certificates_of(ca_file);

  // The chain as the system builds it, the server's intermediates and the
  // CA file's certificates at hand.
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  HCERTSTORE extra = certificate->hCertStore;
  Store both(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (both && trusted) {
    CertAddStoreToCollection(static_cast<HCERTSTORE>(both.get()), certificate->hCertStore, 0, 0);
    CertAddStoreToCollection(static_cast<HCERTSTORE>(both.get()),
                             static_cast<HCERTSTORE>(trusted.get()), 0, 0);
    extra = static_cast<HCERTSTORE>(both.get());
  }
  const Chain chain = chain_of(certificate, extra, para, 0);
  if (!chain) return Failure::CERTIFICATE_INVALID;
  // A root of the CA file is trusted as one of the system's would be.
  const bool ours = ends_in(chain.get(), static_cast<HCERTSTORE>(trusted.get()));
  DWORD status = chain->TrustStatus.dwErrorStatus;
  if (ours) status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
  // The chain's own findings first: not every system's policy counts a
  // chain that ends short of a root against it.
  if (status != CERT_TRUST_NO_ERROR) return problem_of_chain(status);
  const DWORD error = policy_error(chain.get(), ours ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0);
  if (error != 0) return problem_of(error);
  if (!names_host(certificate, host)) return Failure::CERTIFICATE_WRONG_HOST;
  // Revocation apart, so that a list or responder out of reach refuses
  // nothing (not every system's policy can be told to ignore that).
  const Chain checked =
      chain_of(certificate, extra, para, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT);
  if (checked && (checked->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED) != 0) {
    return Failure::CERTIFICATE_REVOKED;
  }
  return std::nullopt;
}

}  // namespace page
