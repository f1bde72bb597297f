#pragma once

#include "auth/auth_models.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quiverly
{

class Spinner;

// The sign-in screen's buttons of the identity providers the server offers: a spinner until the
// list arrives, then one button per provider in the provider's own colours ("Sign in with …" or
// "Register with …"), or a line saying there are none and the e-mail form is the way in.
// Object names: providerArea (itself), providersSpinner, noProvidersLabel, useEmailPasswordLabel,
// oauthButton_<provider id>.
class ProviderButtons final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProviderButtons)

public:
    static constexpr int kSpacing = 12;

    explicit ProviderButtons(QWidget* parent = nullptr);

    // The server's list has arrived (possibly empty): the spinner gives way to the buttons.
    void showProviders(const QList<OAuthProvider>& providers);
    bool loaded() const { return m_loaded; }
    // The buttons' texts follow the screen's mode.
    void setRegisterMode(bool registerMode);
    // While a sign-in runs, no other can start.
    void setBusy(bool busy);

    void retranslate();
    void restyle();

Q_SIGNALS:
    void providerChosen(const OAuthProvider& provider);

private:
    QPushButton* buildButton(const OAuthProvider& provider);
    void rebuild();

    bool m_loaded = false;
    bool m_registerMode = false;
    bool m_busy = false;
    QList<OAuthProvider> m_providers;
    QVBoxLayout* m_layout = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_noProviders = nullptr;
    QLabel* m_useEmailPassword = nullptr;
    QList<QPushButton*> m_buttons;
};

} // namespace quiverly
