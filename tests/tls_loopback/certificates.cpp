#include "tests/tls_loopback/certificates.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace velmor::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is set so that authorityKeyIdentifier can copy the signer's subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate for key named commonName, signed by issuerKey; a
// self-signed one when issuer is null.
Cert MakeCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  X509* c = cert.get();
  // The value 2 encodes X.509 version 3, the version that carries extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer the certificate names and signs itself, so the CA's issuer name equals its
  // subject.
  X509* signer = issuer != nullptr ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  const bool is_ca = issuer == nullptr;
  // The subject key identifier comes before the authority one: for the self-signed CA the signer
  // is c itself, and keyid:always needs that identifier already present.
  bool ok = AddExtension(c, signer, NID_basic_constraints, is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
            AddExtension(c, signer, NID_key_usage,
                         is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment") &&
            AddExtension(c, signer, NID_subject_key_identifier, "hash") &&
            AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
  if (!is_ca) {
    ok = ok && AddExtension(c, signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  if (!ok || X509_sign(c, issuer_key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

}  // namespace

std::string TestCertificates::CAPEM() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // Gives an empty string when there is no CA or writing fails.
  if (!bio || !ca || PEM_write_bio_X509(bio.get(), ca.get()) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

TestCertificates MakeTestCertificates() {
  TestCertificates out;
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  // Returning early leaves out's certificates and key null.
  if (!ca_key || !server_key) return out;
  Cert ca = MakeCertificate(ca_key.get(), "velmor test CA", nullptr, ca_key.get(), 1);
  if (!ca) return out;
  Cert server = MakeCertificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
  if (!server) return out;
  out.ca = std::move(ca);
  out.server = std::move(server);
  out.serverKey = std::move(server_key);
  return out;
}

}  // namespace velmor::testing
