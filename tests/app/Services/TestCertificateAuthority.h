/*
 * Builds a small certificate chain in memory and hands it out as Qt objects. OpenSSL makes the
 * keys and signs the certificates, which then pass to Qt as PEM text. The object owns the OpenSSL
 * handles until it is destroyed, while the Qt objects it returns are independent copies.
 */
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

// A certificate authority made at test time and one server certificate it signed for
// 127.0.0.1 (subject alternative name IP:127.0.0.1). Nothing of it exists outside the test.
class TestCertificateAuthority {
public:
    TestCertificateAuthority() {
        caKey_ = EVP_EC_gen("P-256");
        serverKey_ = EVP_EC_gen("P-256");
        if (!caKey_ || !serverKey_)
            throw std::runtime_error("test key generation failed");
        // The authority comes first, because the server certificate takes its issuer name from it
        // and is signed with its key. A null issuer makes this one self-signed.
        caCert_ = makeCertificate("Pelmo Test CA", caKey_, nullptr, caKey_, true);
        serverCert_ = makeCertificate("127.0.0.1", serverKey_, caCert_, caKey_, false);
    }
    ~TestCertificateAuthority() {
        X509_free(serverCert_);
        X509_free(caCert_);
        EVP_PKEY_free(serverKey_);
        EVP_PKEY_free(caKey_);
    }
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    QSslCertificate caCertificate() const { return QSslCertificate(pem(caCert_), QSsl::Pem); }
    QSslCertificate serverCertificate() const { return QSslCertificate(pem(serverCert_), QSsl::Pem); }
    // Writes the key without a passphrase, so Qt can read it back directly.
    QSslKey serverKey() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, serverKey_, nullptr, nullptr, 0, nullptr, nullptr);
        const QByteArray text = drain(bio);
        return QSslKey(text, QSsl::Ec, QSsl::Pem);
    }

private:
    // Takes over the BIO and frees it. The data pointer leads into the BIO's own memory, so the
    // bytes are copied before that.
    static QByteArray drain(BIO* bio) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray text(data, size);
        BIO_free(bio);
        return text;
    }
    static QByteArray pem(X509* certificate) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, certificate);
        return drain(bio);
    }
    // The context tells OpenSSL which certificates are subject and issuer. X509_add_ext stores a
    // copy, at the end because of the -1, so the local extension is freed here.
    static void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // The caller owns the returned certificate. A null issuer means the certificate names itself
    // as issuer, and issuerKey must then be its own key.
    static X509* makeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                                 bool ca) {
        // Static, so serial numbers keep rising across all the authorities made in one process and
        // do not repeat.
        static long serial = 1;
        X509* certificate = X509_new();
        // The field counts from zero, so 2 means X.509 version 3, the version that allows
        // extensions.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        // Valid from an hour ago until a day from now, so that a small difference in clocks does
        // not make it "not yet valid".
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
        if (ca) {
            // "critical" obliges a verifier to honour the extension. Without CA:TRUE and
            // keyCertSign, the server certificate would not be accepted as signed by this one.
            addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
            addExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
            // The client connects by address, and verification compares that with this entry, so
            // it must match the address the test server listens on.
            addExtension(certificate, issuer, NID_subject_alt_name, "IP:127.0.0.1");
        }
        // Comes last because the signature covers all the fields above: a later change would
        // invalidate it.
        if (X509_sign(certificate, issuerKey, EVP_sha256()) == 0)
            throw std::runtime_error("test certificate signing failed");
        return certificate;
    }

    EVP_PKEY* caKey_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* caCert_ = nullptr;
    X509* serverCert_ = nullptr;
};
