#pragma once

// A throwaway certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made in memory with OpenSSL.

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace velmor::testing {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct TestCertificates {
  std::unique_ptr<X509, X509Free> ca;
  std::unique_ptr<X509, X509Free> server;
  std::unique_ptr<EVP_PKEY, KeyFree> serverKey;

  // The CA certificate in PEM.
  std::string CAPEM() const;
};

// Fresh certificates, valid from an hour ago for a day; empty members when
// OpenSSL fails.
TestCertificates MakeTestCertificates();

}  // namespace velmor::testing
