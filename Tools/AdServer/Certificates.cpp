/*
 * Makes a throw-away P-256 certificate authority and a server certificate signed by it, entirely
 * in memory with OpenSSL. makeRunCertificates generates both keys, builds the self-signed CA
 * through makeCertificate, then the leaf with the CA as issuer, and finally PEM-encodes the CA
 * certificate into caPem. makeCertificate sets the version, a random serial, the validity window,
 * the subject and the extensions, then signs with SHA-256. A failed step returns false and puts
 * the queued OpenSSL error message in `error`.
 */
#include "Tools/AdServer/Certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace kavrel::tools {
namespace {

// Validity runs from one hour before creation, so a peer whose clock lags slightly still accepts
// the certificate, to two days after.
constexpr long kNotBeforeSeconds = -3600;
constexpr long kNotAfterSeconds = 2 * 24 * 3600;

// ERR_get_error takes the oldest queued error, and the message is cut to fit the 256-byte buffer.
std::string lastOpenSSLError(const char* what) {
  char buffer[256] = {};
  ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
  return std::string(what) + ": " + buffer;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Giving both issuer and subject lets "hash" and "keyid:always" compute key identifiers; for the
  // CA both are the same certificate.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool setRandomSerial(X509* cert) {
  BIGNUM* bn = BN_new();
  if (bn == nullptr) return false;
  // 127 random bits keep the serial positive and well within the 20-octet limit for serial
  // numbers.
  bool ok = BN_rand(bn, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1;
  ASN1_INTEGER* serial = ok ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr;
  ok = serial != nullptr && X509_set_serialNumber(cert, serial) == 1;
  ASN1_INTEGER_free(serial);
  BN_free(bn);
  return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (self-signed when `issuer` is null).
X509Ptr makeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool isCA) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  X509* c = cert.get();
  // Version value 2 means X.509 v3, which extensions require.
  if (X509_set_version(c, 2) != 1 || !setRandomSerial(c)) return nullptr;
  X509_gmtime_adj(X509_getm_notBefore(c), kNotBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(c), kNotAfterSeconds);
  if (X509_set_pubkey(c, key) != 1) return nullptr;
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kavrel Test"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // With no issuer, the certificate signs itself and its issuer name equals its own subject.
  X509* signer = issuer != nullptr ? issuer : c;
  if (X509_set_issuer_name(c, X509_get_subject_name(signer)) != 1) return nullptr;
  bool ok = addExtension(c, signer, NID_subject_key_identifier, "hash");
  // pathlen:0 lets this CA sign leaf certificates only.
  if (isCA) {
    ok = ok && addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // The leaf names its hosts in subjectAltName, which TLS clients check against the host they
    // dialed.
    ok = ok && addExtension(c, signer, NID_authority_key_identifier, "keyid:always") &&
         addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(c, signer, NID_key_usage, "critical,digitalSignature") &&
         addExtension(c, signer, NID_ext_key_usage, "serverAuth") &&
         addExtension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,DNS:*.kavrel.example");
  }
  // X509_sign returns the signature length, and 0 on failure.
  if (!ok || X509_sign(c, issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

}  // namespace

bool makeRunCertificates(RunCertificates* out, std::string* error) {
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = lastOpenSSLError(what);
    return false;
  };
  out->caKey.reset(EVP_EC_gen("P-256"));
  out->serverKey.reset(EVP_EC_gen("P-256"));
  if (!out->caKey || !out->serverKey) return fail("key generation failed");
  out->caCertificate = makeCertificate("Kavrel Test CA", out->caKey.get(), nullptr, out->caKey.get(), true);
  if (!out->caCertificate) return fail("CA certificate failed");
  out->serverCertificate =
      makeCertificate("localhost", out->serverKey.get(), out->caCertificate.get(), out->caKey.get(), false);
  if (!out->serverCertificate) return fail("server certificate failed");

  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, out->caCertificate.get()) != 1) {
    BIO_free(bio);
    return fail("PEM encoding failed");
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied before BIO_free
  // releases it.
  out->caPem.assign(data, static_cast<size_t>(length));
  BIO_free(bio);
  return true;
}

}  // namespace kavrel::tools
