#pragma once

// The TLS files of the bridge checked once, at start: a fault in them cannot heal, so the bridge
// ends with a message rather than trying the broker forever.

#include "bridge/MqttClient.h"

#include <QDateTime>

#include <openssl/types.h>

#include <optional>

// Raises std::runtime_error naming the file when the CA file holds no certificate, the client's
// certificate file holds none, its key cannot be read without a password (encrypted, or no key),
// or the key does not belong to the certificate.
void CheckTlsFiles(const TMqttTls &Tls);

// When a certificate may be used.
struct TCertificateDates {
    QDateTime NotBefore;
    QDateTime NotAfter;
};

TCertificateDates CertificateDates(const X509 &Certificate);
// Of the first certificate in File; none when it cannot be read.
std::optional<TCertificateDates> CertificateFileDates(const QString &File);
// What is wrong with the dates at Now: "expired on 2026-01-02 00:00 UTC", "not yet valid: valid
// from 2099-01-01 00:00 UTC"; empty when they hold.
QString DateFault(const TCertificateDates &Dates, const QDateTime &Now);
