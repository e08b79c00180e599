/*
 * Checks a TLS setup before connecting and reports certificate validity dates, using OpenSSL on
 * PEM files. Each file is read whole with QFile and handed to OpenSSL through a memory BIO, and
 * unique_ptr aliases free every OpenSSL object. CheckTlsFiles throws at the first fault. It looks
 * at the client's certificate and key only when both a CA file and a certificate file are set.
 */
#include "bridge/TlsFiles.h"

#include <QFile>


#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace {

using TBio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using TCertificate = std::unique_ptr<X509, decltype(&X509_free)>;
using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

[[noreturn]] void Refuse(const QString &Message)
{
    throw std::runtime_error(Message.toStdString());
}

QByteArray Contents(const QString &FileName, const QString &What)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        Refuse(QStringLiteral("Cannot read the %1 \"%2\": %3").arg(What, FileName, file.errorString()));
    return file.readAll();
}

TBio Bio(const QByteArray &Contents)
{
    // The memory BIO reads the array's bytes in place, so callers keep the array alive for as long
    // as the BIO.
    return TBio(BIO_new_mem_buf(Contents.constData(), static_cast<int>(Contents.size())), &BIO_free);
}

// A key that wants a password is not read: nobody could type one for a service.
int NoPassword(char *, int, int, void *)
{
    // Without a callback, OpenSSL would prompt on the terminal. Returning a length of 0 makes
    // decrypting an encrypted block fail instead.
    return 0;
}

TCertificate FirstCertificate(const QByteArray &Contents)
{
    const TBio bio = Bio(Contents);
    // Only the first PEM certificate in the bytes is read. The result is null when none parses.
    return TCertificate(PEM_read_bio_X509(bio.get(), nullptr, &NoPassword, nullptr), &X509_free);
}

QDateTime UtcTime(const ASN1_TIME *Time)
{
    std::tm tm{};
    if (!Time || ASN1_TIME_to_tm(Time, &tm) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0, hence the offsets. A missing or
    // unconvertible time gives an invalid QDateTime, which DateFault passes over.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

QString UtcText(const QDateTime &Time)
{
    return Time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

}

TCertificateDates CertificateDates(const X509 &Certificate)
{
    return {UtcTime(X509_get0_notBefore(&Certificate)), UtcTime(X509_get0_notAfter(&Certificate))};
}

std::optional<TCertificateDates> CertificateFileDates(const QString &File)
{
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const TCertificate certificate = FirstCertificate(file.readAll());
    if (!certificate)
        return std::nullopt;
    return CertificateDates(*certificate);
}

QString DateFault(const TCertificateDates &Dates, const QDateTime &Now)
{
    if (Dates.NotAfter.isValid() && Now > Dates.NotAfter)
        return QStringLiteral("expired on %1").arg(UtcText(Dates.NotAfter));
    if (Dates.NotBefore.isValid() && Now < Dates.NotBefore)
        return QStringLiteral("not yet valid: valid from %1").arg(UtcText(Dates.NotBefore));
    return {};
}

void CheckTlsFiles(const TMqttTls &Tls)
{
    if (Tls.CaFile.isEmpty())
        return;
    // Without a CA file, TLS is off and nothing else is checked.
    if (!FirstCertificate(Contents(Tls.CaFile, QStringLiteral("CA file"))))
        Refuse(QStringLiteral("The CA file \"%1\" holds no certificate (PEM).").arg(Tls.CaFile));
    if (Tls.CertFile.isEmpty())
        return;
    const TCertificate certificate = FirstCertificate(Contents(Tls.CertFile, QStringLiteral("certificate file")));
    if (!certificate)
        Refuse(QStringLiteral("The certificate file \"%1\" holds no certificate (PEM).").arg(Tls.CertFile));
    const QByteArray keyText = Contents(Tls.KeyFile, QStringLiteral("key file"));
    const TBio bio = Bio(keyText);
    const TKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, &NoPassword, nullptr), &EVP_PKEY_free);
    if (!key) {
        // The ENCRYPTED marker in the PEM header tells a key refused for want of a password apart
        // from a file with no key at all.
        if (keyText.contains("ENCRYPTED"))
            Refuse(QStringLiteral("The key file \"%1\" is encrypted: the bridge needs the key without a password.").arg(Tls.KeyFile));
        Refuse(QStringLiteral("The key file \"%1\" holds no private key (PEM).").arg(Tls.KeyFile));
    }
    // This compares the certificate's public key with the private key; 1 means they form a pair.
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        Refuse(QStringLiteral("The key file \"%1\" does not belong to the certificate \"%2\".").arg(Tls.KeyFile, Tls.CertFile));
}
