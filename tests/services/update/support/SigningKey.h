/*
 * Makes a fresh libsodium key pair on construction and signs byte arrays with its secret half.
 */
#pragma once

#include <QByteArray>

#include <sodium.h>

namespace vantrel::test {

// An Ed25519 key pair made for one test.
class SigningKey {
public:
    SigningKey()
    {
        // A second key in the same process gets 1 here, meaning already initialised; only a
        // negative result is a failure.
        if (sodium_init() < 0)
            qFatal("libsodium does not start");
        crypto_sign_keypair(publicKey_, secretKey_);
    }
    QByteArray publicKey() const
    {
        return QByteArray(reinterpret_cast<const char*>(publicKey_), crypto_sign_PUBLICKEYBYTES);
    }
    // The detached signature of `data`, raw.
    QByteArray sign(const QByteArray& data) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        // The length output is not asked for, since a detached signature fills exactly
        // crypto_sign_BYTES.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()), secretKey_);
        return signature;
    }

private:
    unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
};

} // namespace vantrel::test
