#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace kavrel::tools {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// A throw-away certificate authority and a server certificate it signed, made in memory for one run.
// The server certificate names localhost, 127.0.0.1 and *.kavrel.example; both are valid from an hour
// ago for two days. Keys are P-256. Nothing here touches the disk.
struct RunCertificates {
  X509Ptr caCertificate;
  PKeyPtr caKey;
  X509Ptr serverCertificate;
  PKeyPtr serverKey;
  std::string caPem;  // the CA certificate as PEM, for clients to trust
};

// Returns false with `error` set when OpenSSL fails.
bool makeRunCertificates(RunCertificates* out, std::string* error);

}  // namespace kavrel::tools
