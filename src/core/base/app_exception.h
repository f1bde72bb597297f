#pragma once

#include <QString>

#include <exception>

namespace quiverly
{

// Base of every failure the application raises. The text form is "Exception: message";
// typed errors override typeName() and read "TypeName: message".
class AppException : public std::exception
{
public:
    explicit AppException(QString message);
    ~AppException() override = default;

    const QString& message() const { return m_message; }
    virtual QString typeName() const;
    // The operation was ended by its owner or because its account went, not by a fault: nothing
    // is shown or reported for it.
    virtual bool isCancellation() const { return false; }
    QString toString() const;
    const char* what() const noexcept override;

private:
    QString m_message;
    QByteArray m_what;
};

// Declares a typed error whose text form is "Name: message".
#define QUIVERLY_DECLARE_EXCEPTION(Name)                                                                               \
    class Name : public ::quiverly::AppException                                                                       \
    {                                                                                                                  \
    public:                                                                                                            \
        using ::quiverly::AppException::AppException;                                                                  \
        QString typeName() const override { return QStringLiteral(#Name); }                                            \
    }

// An operation stopped by its owner (its scope went or was cancelled) or because the account it
// was started for is no longer signed in.
class OperationCancelled : public AppException
{
public:
    using AppException::AppException;
    OperationCancelled()
        : AppException(QStringLiteral("The operation was cancelled"))
    {
    }
    QString typeName() const override { return QStringLiteral("OperationCancelled"); }
    bool isCancellation() const override { return true; }
};

// True when `error` is a cancellation (see AppException::isCancellation).
bool isCancellation(const std::exception_ptr& error);

// The text of any caught exception, in the application's text form.
QString describeException(const std::exception_ptr& error);

} // namespace quiverly
