#include "extraction/block_page.h"

#include "html/html_document.h"
#include "l10n/app_localizations.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <array>
#include <cstring>

namespace quiverly
{

namespace
{

// Where a phrase counts: only as the whole title or a whole part of it ("404 | Shop"), in the
// title or the main heading, or in a short line of the main text too.
enum class Scope { wholeHeading, heading, line };

struct Phrase {
    BlockKind kind;
    Scope scope;
    const char* text;
};

// The phrases block pages write, in the five interface languages. Written with their accents and
// punctuation; compared folded (BlockPageDetector::fold), as whole words.
// clang-format off
constexpr Phrase kPhrases[] = {
    // ---- Bot checks and challenges
    {BlockKind::botCheck, Scope::heading, "just a moment"},
    {BlockKind::botCheck, Scope::heading, "one moment, please"},
    {BlockKind::botCheck, Scope::heading, "please wait"},
    {BlockKind::botCheck, Scope::heading, "robot check"},
    {BlockKind::botCheck, Scope::heading, "bot check"},
    {BlockKind::botCheck, Scope::heading, "security check"},
    {BlockKind::botCheck, Scope::heading, "human verification"},
    {BlockKind::botCheck, Scope::heading, "captcha"},
    {BlockKind::botCheck, Scope::line, "verify you are human"},
    {BlockKind::botCheck, Scope::line, "verify you are a human"},
    {BlockKind::botCheck, Scope::line, "verify that you are human"},
    {BlockKind::botCheck, Scope::line, "verify that you are a human"},
    {BlockKind::botCheck, Scope::line, "verifying you are human"},
    {BlockKind::botCheck, Scope::line, "verify you're human"},
    {BlockKind::botCheck, Scope::line, "verify you are not a robot"},
    {BlockKind::botCheck, Scope::line, "confirm you are human"},
    {BlockKind::botCheck, Scope::line, "confirm that you are human"},
    {BlockKind::botCheck, Scope::line, "confirm you're human"},
    {BlockKind::botCheck, Scope::line, "confirm you are a human"},
    {BlockKind::botCheck, Scope::line, "confirm you are not a robot"},
    {BlockKind::botCheck, Scope::line, "confirm that you are not a robot"},
    {BlockKind::botCheck, Scope::line, "prove you are human"},
    {BlockKind::botCheck, Scope::line, "prove you're human"},
    {BlockKind::botCheck, Scope::line, "prove you are not a robot"},
    {BlockKind::botCheck, Scope::line, "are you a robot"},
    {BlockKind::botCheck, Scope::line, "are you a human"},
    {BlockKind::botCheck, Scope::line, "pardon our interruption"},
    {BlockKind::botCheck, Scope::line, "checking your browser"},
    {BlockKind::botCheck, Scope::line, "checking if the site connection is secure"},
    {BlockKind::botCheck, Scope::line, "needs to review the security of your connection"},
    {BlockKind::botCheck, Scope::line, "complete the security check"},
    {BlockKind::botCheck, Scope::line, "enable javascript and cookies to continue"},
    {BlockKind::botCheck, Scope::line, "unusual traffic from your computer network"},
    {BlockKind::botCheck, Scope::line, "detected unusual traffic"},
    {BlockKind::botCheck, Scope::line, "detected unusual activity"},
    {BlockKind::botCheck, Scope::line, "press & hold to confirm"},
    {BlockKind::botCheck, Scope::line, "press and hold to confirm"},
    {BlockKind::botCheck, Scope::line, "enter the characters you see"},
    {BlockKind::botCheck, Scope::line, "type the characters you see"},
    {BlockKind::botCheck, Scope::line, "solve the captcha"},
    {BlockKind::botCheck, Scope::line, "complete the captcha"},
    {BlockKind::botCheck, Scope::line, "ddos protection by"},
    {BlockKind::botCheck, Scope::heading, "un instant"},
    {BlockKind::botCheck, Scope::heading, "vérification de sécurité"},
    {BlockKind::botCheck, Scope::heading, "contrôle de sécurité"},
    {BlockKind::botCheck, Scope::line, "vérifiez que vous êtes humain"},
    {BlockKind::botCheck, Scope::line, "vérifiez que vous êtes un humain"},
    {BlockKind::botCheck, Scope::line, "vérifier que vous êtes humain"},
    {BlockKind::botCheck, Scope::line, "vérifier que vous êtes un humain"},
    {BlockKind::botCheck, Scope::line, "vérification que vous êtes un humain"},
    {BlockKind::botCheck, Scope::line, "confirmez que vous êtes humain"},
    {BlockKind::botCheck, Scope::line, "confirmez que vous êtes un humain"},
    {BlockKind::botCheck, Scope::line, "prouvez que vous êtes humain"},
    {BlockKind::botCheck, Scope::line, "prouver que vous êtes humain"},
    {BlockKind::botCheck, Scope::line, "que vous n'êtes pas un robot"},
    {BlockKind::botCheck, Scope::line, "êtes-vous un robot"},
    {BlockKind::botCheck, Scope::line, "êtes-vous humain"},
    {BlockKind::botCheck, Scope::line, "êtes-vous un humain"},
    {BlockKind::botCheck, Scope::line, "vérification de votre navigateur"},
    {BlockKind::botCheck, Scope::line, "nous vérifions votre navigateur"},
    {BlockKind::botCheck, Scope::line, "trafic inhabituel"},
    {BlockKind::botCheck, Scope::line, "activité inhabituelle depuis votre réseau"},
    {BlockKind::botCheck, Scope::heading, "einen moment"},
    {BlockKind::botCheck, Scope::heading, "bitte warten"},
    {BlockKind::botCheck, Scope::heading, "sicherheitsüberprüfung"},
    {BlockKind::botCheck, Scope::heading, "sicherheitsprüfung"},
    {BlockKind::botCheck, Scope::heading, "sicherheitscheck"},
    {BlockKind::botCheck, Scope::line, "bestätigen sie, dass sie ein mensch sind"},
    {BlockKind::botCheck, Scope::line, "bestätige, dass du ein mensch bist"},
    {BlockKind::botCheck, Scope::line, "ob sie ein mensch sind"},
    {BlockKind::botCheck, Scope::line, "ob du ein mensch bist"},
    {BlockKind::botCheck, Scope::line, "dass sie kein roboter sind"},
    {BlockKind::botCheck, Scope::line, "dass du kein roboter bist"},
    {BlockKind::botCheck, Scope::line, "sind sie ein roboter"},
    {BlockKind::botCheck, Scope::line, "bist du ein roboter"},
    {BlockKind::botCheck, Scope::line, "sind sie ein mensch"},
    {BlockKind::botCheck, Scope::line, "bist du ein mensch"},
    {BlockKind::botCheck, Scope::line, "ihr browser wird überprüft"},
    {BlockKind::botCheck, Scope::line, "überprüfung ihres browsers"},
    {BlockKind::botCheck, Scope::line, "ungewöhnlichen datenverkehr"},
    {BlockKind::botCheck, Scope::line, "ungewöhnlicher datenverkehr"},
    {BlockKind::botCheck, Scope::heading, "un momento"},
    {BlockKind::botCheck, Scope::heading, "verificación de seguridad"},
    {BlockKind::botCheck, Scope::heading, "comprobación de seguridad"},
    {BlockKind::botCheck, Scope::heading, "control de seguridad"},
    {BlockKind::botCheck, Scope::line, "verifica que eres humano"},
    {BlockKind::botCheck, Scope::line, "verifica que eres un humano"},
    {BlockKind::botCheck, Scope::line, "verifica que eres un ser humano"},
    {BlockKind::botCheck, Scope::line, "verifique que es humano"},
    {BlockKind::botCheck, Scope::line, "verifique que es un humano"},
    {BlockKind::botCheck, Scope::line, "verifique que es un ser humano"},
    {BlockKind::botCheck, Scope::line, "confirma que eres humano"},
    {BlockKind::botCheck, Scope::line, "confirma que eres un humano"},
    {BlockKind::botCheck, Scope::line, "confirme que es humano"},
    {BlockKind::botCheck, Scope::line, "confirme que es un humano"},
    {BlockKind::botCheck, Scope::line, "demuestra que eres humano"},
    {BlockKind::botCheck, Scope::line, "demuestre que es humano"},
    {BlockKind::botCheck, Scope::line, "que no eres un robot"},
    {BlockKind::botCheck, Scope::line, "que no es un robot"},
    {BlockKind::botCheck, Scope::line, "¿eres un robot?"},
    {BlockKind::botCheck, Scope::line, "¿eres humano?"},
    {BlockKind::botCheck, Scope::line, "¿es usted un robot?"},
    {BlockKind::botCheck, Scope::line, "comprobando su navegador"},
    {BlockKind::botCheck, Scope::line, "comprobando tu navegador"},
    {BlockKind::botCheck, Scope::line, "verificando su navegador"},
    {BlockKind::botCheck, Scope::line, "verificando tu navegador"},
    {BlockKind::botCheck, Scope::line, "tráfico inusual"},
    {BlockKind::botCheck, Scope::heading, "chwileczkę"},
    {BlockKind::botCheck, Scope::heading, "jedną chwilę"},
    {BlockKind::botCheck, Scope::heading, "weryfikacja bezpieczeństwa"},
    {BlockKind::botCheck, Scope::heading, "kontrola bezpieczeństwa"},
    {BlockKind::botCheck, Scope::line, "potwierdź, że jesteś człowiekiem"},
    {BlockKind::botCheck, Scope::line, "sprawdź, czy jesteś człowiekiem"},
    {BlockKind::botCheck, Scope::line, "sprawdzamy, czy jesteś człowiekiem"},
    {BlockKind::botCheck, Scope::line, "sprawdzanie, czy jesteś człowiekiem"},
    {BlockKind::botCheck, Scope::line, "czy jesteś człowiekiem"},
    {BlockKind::botCheck, Scope::line, "że nie jesteś robotem"},
    {BlockKind::botCheck, Scope::line, "czy jesteś robotem"},
    {BlockKind::botCheck, Scope::line, "sprawdzanie przeglądarki"},
    {BlockKind::botCheck, Scope::line, "sprawdzamy twoją przeglądarkę"},
    {BlockKind::botCheck, Scope::line, "weryfikacja przeglądarki"},
    {BlockKind::botCheck, Scope::line, "nietypowy ruch"},

    // ---- Access refusals
    {BlockKind::accessDenied, Scope::wholeHeading, "forbidden"},
    {BlockKind::accessDenied, Scope::wholeHeading, "unauthorized"},
    {BlockKind::accessDenied, Scope::wholeHeading, "403"},
    {BlockKind::accessDenied, Scope::wholeHeading, "401"},
    {BlockKind::accessDenied, Scope::wholeHeading, "451"},
    {BlockKind::accessDenied, Scope::wholeHeading, "interdit"},
    {BlockKind::accessDenied, Scope::wholeHeading, "verboten"},
    {BlockKind::accessDenied, Scope::wholeHeading, "prohibido"},
    {BlockKind::accessDenied, Scope::wholeHeading, "zabronione"},
    {BlockKind::accessDenied, Scope::line, "access denied"},
    {BlockKind::accessDenied, Scope::line, "access is denied"},
    {BlockKind::accessDenied, Scope::line, "access to this page has been denied"},
    {BlockKind::accessDenied, Scope::line, "access forbidden"},
    {BlockKind::accessDenied, Scope::line, "403 forbidden"},
    {BlockKind::accessDenied, Scope::line, "error 403"},
    {BlockKind::accessDenied, Scope::line, "403 error"},
    {BlockKind::accessDenied, Scope::line, "you don't have permission to access"},
    {BlockKind::accessDenied, Scope::line, "you do not have permission to access"},
    {BlockKind::accessDenied, Scope::line, "you are not authorized to access"},
    {BlockKind::accessDenied, Scope::line, "you have been blocked"},
    {BlockKind::accessDenied, Scope::line, "your access has been blocked"},
    {BlockKind::accessDenied, Scope::line, "your request has been blocked"},
    {BlockKind::accessDenied, Scope::line, "request blocked"},
    {BlockKind::accessDenied, Scope::line, "the requested url was rejected"},
    {BlockKind::accessDenied, Scope::line, "request rejected"},
    {BlockKind::accessDenied, Scope::line, "not available in your country"},
    {BlockKind::accessDenied, Scope::line, "not available in your region"},
    {BlockKind::accessDenied, Scope::line, "unavailable for legal reasons"},
    {BlockKind::accessDenied, Scope::line, "accès refusé"},
    {BlockKind::accessDenied, Scope::line, "accès interdit"},
    {BlockKind::accessDenied, Scope::line, "accès non autorisé"},
    {BlockKind::accessDenied, Scope::line, "accès bloqué"},
    {BlockKind::accessDenied, Scope::line, "vous n'avez pas l'autorisation d'accéder"},
    {BlockKind::accessDenied, Scope::line, "vous n'avez pas la permission d'accéder"},
    {BlockKind::accessDenied, Scope::line, "vous n'êtes pas autorisé à accéder"},
    {BlockKind::accessDenied, Scope::line, "vous avez été bloqué"},
    {BlockKind::accessDenied, Scope::line, "votre accès a été bloqué"},
    {BlockKind::accessDenied, Scope::line, "votre requête a été bloquée"},
    {BlockKind::accessDenied, Scope::line, "votre demande a été bloquée"},
    {BlockKind::accessDenied, Scope::line, "requête bloquée"},
    {BlockKind::accessDenied, Scope::line, "n'est pas disponible dans votre pays"},
    {BlockKind::accessDenied, Scope::line, "erreur 403"},
    {BlockKind::accessDenied, Scope::line, "zugriff verweigert"},
    {BlockKind::accessDenied, Scope::line, "zugang verweigert"},
    {BlockKind::accessDenied, Scope::line, "zugriff nicht gestattet"},
    {BlockKind::accessDenied, Scope::line, "zugriff nicht erlaubt"},
    {BlockKind::accessDenied, Scope::line, "zugriff gesperrt"},
    {BlockKind::accessDenied, Scope::line, "zugang gesperrt"},
    {BlockKind::accessDenied, Scope::line, "keine zugriffsberechtigung"},
    {BlockKind::accessDenied, Scope::line, "sie haben keine berechtigung"},
    {BlockKind::accessDenied, Scope::line, "sie wurden blockiert"},
    {BlockKind::accessDenied, Scope::line, "ihr zugriff wurde blockiert"},
    {BlockKind::accessDenied, Scope::line, "ihr zugriff wurde gesperrt"},
    {BlockKind::accessDenied, Scope::line, "ihre anfrage wurde blockiert"},
    {BlockKind::accessDenied, Scope::line, "anfrage blockiert"},
    {BlockKind::accessDenied, Scope::line, "in ihrem land nicht verfügbar"},
    {BlockKind::accessDenied, Scope::line, "fehler 403"},
    {BlockKind::accessDenied, Scope::line, "acceso denegado"},
    {BlockKind::accessDenied, Scope::line, "acceso prohibido"},
    {BlockKind::accessDenied, Scope::line, "acceso no autorizado"},
    {BlockKind::accessDenied, Scope::line, "acceso bloqueado"},
    {BlockKind::accessDenied, Scope::line, "no tiene permiso para acceder"},
    {BlockKind::accessDenied, Scope::line, "no tienes permiso para acceder"},
    {BlockKind::accessDenied, Scope::line, "no tiene autorización para acceder"},
    {BlockKind::accessDenied, Scope::line, "has sido bloqueado"},
    {BlockKind::accessDenied, Scope::line, "ha sido bloqueado"},
    {BlockKind::accessDenied, Scope::line, "se ha bloqueado tu acceso"},
    {BlockKind::accessDenied, Scope::line, "se ha bloqueado su acceso"},
    {BlockKind::accessDenied, Scope::line, "solicitud bloqueada"},
    {BlockKind::accessDenied, Scope::line, "no está disponible en tu país"},
    {BlockKind::accessDenied, Scope::line, "no está disponible en su país"},
    {BlockKind::accessDenied, Scope::line, "odmowa dostępu"},
    {BlockKind::accessDenied, Scope::line, "dostęp zabroniony"},
    {BlockKind::accessDenied, Scope::line, "dostęp zablokowany"},
    {BlockKind::accessDenied, Scope::line, "dostęp został zablokowany"},
    {BlockKind::accessDenied, Scope::line, "brak dostępu"},
    {BlockKind::accessDenied, Scope::line, "nie masz uprawnień"},
    {BlockKind::accessDenied, Scope::line, "nie masz dostępu"},
    {BlockKind::accessDenied, Scope::line, "zostałeś zablokowany"},
    {BlockKind::accessDenied, Scope::line, "twoje żądanie zostało zablokowane"},
    {BlockKind::accessDenied, Scope::line, "żądanie zablokowane"},
    {BlockKind::accessDenied, Scope::line, "niedostępna w twoim kraju"},
    {BlockKind::accessDenied, Scope::line, "niedostępny w twoim kraju"},
    {BlockKind::accessDenied, Scope::line, "niedostępne w twoim kraju"},
    {BlockKind::accessDenied, Scope::line, "błąd 403"},

    // ---- Consent walls
    {BlockKind::consent, Scope::heading, "before you continue"},
    {BlockKind::consent, Scope::heading, "before we continue"},
    {BlockKind::consent, Scope::heading, "cookie consent"},
    {BlockKind::consent, Scope::heading, "consent required"},
    {BlockKind::consent, Scope::heading, "privacy consent"},
    {BlockKind::consent, Scope::heading, "cookie settings"},
    {BlockKind::consent, Scope::heading, "privacy settings"},
    {BlockKind::consent, Scope::line, "accept cookies to continue"},
    {BlockKind::consent, Scope::line, "accept all cookies to continue"},
    {BlockKind::consent, Scope::line, "accept the cookies to continue"},
    {BlockKind::consent, Scope::line, "accept cookies to access"},
    {BlockKind::consent, Scope::line, "must accept cookies"},
    {BlockKind::consent, Scope::line, "need to accept cookies"},
    {BlockKind::consent, Scope::heading, "avant de continuer"},
    {BlockKind::consent, Scope::heading, "avant d'accéder"},
    {BlockKind::consent, Scope::heading, "consentement aux cookies"},
    {BlockKind::consent, Scope::heading, "paramètres des cookies"},
    {BlockKind::consent, Scope::heading, "paramètres de confidentialité"},
    {BlockKind::consent, Scope::line, "acceptez les cookies pour continuer"},
    {BlockKind::consent, Scope::line, "accepter les cookies pour continuer"},
    {BlockKind::consent, Scope::line, "acceptez les cookies pour accéder"},
    {BlockKind::consent, Scope::line, "pour continuer, acceptez"},
    {BlockKind::consent, Scope::line, "devez accepter les cookies"},
    {BlockKind::consent, Scope::heading, "bevor sie fortfahren"},
    {BlockKind::consent, Scope::heading, "bevor du fortfährst"},
    {BlockKind::consent, Scope::heading, "bevor es weitergeht"},
    {BlockKind::consent, Scope::heading, "cookie-einstellungen"},
    {BlockKind::consent, Scope::heading, "datenschutzeinstellungen"},
    {BlockKind::consent, Scope::heading, "cookie-zustimmung"},
    {BlockKind::consent, Scope::line, "akzeptieren sie cookies, um fortzufahren"},
    {BlockKind::consent, Scope::line, "akzeptieren sie die cookies, um fortzufahren"},
    {BlockKind::consent, Scope::line, "cookies akzeptieren, um fortzufahren"},
    {BlockKind::consent, Scope::line, "um fortzufahren, akzeptieren"},
    {BlockKind::consent, Scope::line, "müssen sie cookies akzeptieren"},
    {BlockKind::consent, Scope::heading, "antes de continuar"},
    {BlockKind::consent, Scope::heading, "antes de ir a"},
    {BlockKind::consent, Scope::heading, "antes de acceder"},
    {BlockKind::consent, Scope::heading, "consentimiento de cookies"},
    {BlockKind::consent, Scope::heading, "configuración de cookies"},
    {BlockKind::consent, Scope::heading, "configuración de privacidad"},
    {BlockKind::consent, Scope::line, "acepta las cookies para continuar"},
    {BlockKind::consent, Scope::line, "acepte las cookies para continuar"},
    {BlockKind::consent, Scope::line, "aceptar las cookies para continuar"},
    {BlockKind::consent, Scope::line, "para continuar, acepta"},
    {BlockKind::consent, Scope::line, "para continuar, acepte"},
    {BlockKind::consent, Scope::line, "debes aceptar las cookies"},
    {BlockKind::consent, Scope::line, "debe aceptar las cookies"},
    {BlockKind::consent, Scope::heading, "zanim przejdziesz dalej"},
    {BlockKind::consent, Scope::heading, "zanim przejdziesz do"},
    {BlockKind::consent, Scope::heading, "ustawienia plików cookie"},
    {BlockKind::consent, Scope::heading, "ustawienia prywatności"},
    {BlockKind::consent, Scope::heading, "zgoda na pliki cookie"},
    {BlockKind::consent, Scope::line, "zaakceptuj pliki cookie, aby kontynuować"},
    {BlockKind::consent, Scope::line, "zaakceptuj pliki cookies, aby kontynuować"},
    {BlockKind::consent, Scope::line, "aby kontynuować, zaakceptuj"},
    {BlockKind::consent, Scope::line, "musisz zaakceptować pliki cookie"},

    // ---- Missing products and pages
    {BlockKind::notFound, Scope::wholeHeading, "404"},
    {BlockKind::notFound, Scope::wholeHeading, "410"},
    {BlockKind::notFound, Scope::wholeHeading, "not found"},
    {BlockKind::notFound, Scope::wholeHeading, "introuvable"},
    {BlockKind::notFound, Scope::wholeHeading, "nicht gefunden"},
    {BlockKind::notFound, Scope::wholeHeading, "no encontrado"},
    {BlockKind::notFound, Scope::wholeHeading, "no encontrada"},
    {BlockKind::notFound, Scope::wholeHeading, "nie znaleziono"},
    {BlockKind::notFound, Scope::heading, "no longer available"},
    {BlockKind::notFound, Scope::heading, "no longer exists"},
    {BlockKind::notFound, Scope::heading, "page unavailable"},
    {BlockKind::notFound, Scope::heading, "404 page"},
    {BlockKind::notFound, Scope::heading, "http 404"},
    {BlockKind::notFound, Scope::line, "page not found"},
    {BlockKind::notFound, Scope::line, "404 not found"},
    {BlockKind::notFound, Scope::line, "error 404"},
    {BlockKind::notFound, Scope::line, "404 error"},
    {BlockKind::notFound, Scope::line, "page cannot be found"},
    {BlockKind::notFound, Scope::line, "page could not be found"},
    {BlockKind::notFound, Scope::line, "page can't be found"},
    {BlockKind::notFound, Scope::line, "page doesn't exist"},
    {BlockKind::notFound, Scope::line, "page does not exist"},
    {BlockKind::notFound, Scope::line, "page no longer exists"},
    {BlockKind::notFound, Scope::line, "page you are looking for"},
    {BlockKind::notFound, Scope::line, "page you were looking for"},
    {BlockKind::notFound, Scope::line, "page you're looking for"},
    {BlockKind::notFound, Scope::line, "page you requested"},
    {BlockKind::notFound, Scope::line, "product not found"},
    {BlockKind::notFound, Scope::line, "item not found"},
    {BlockKind::notFound, Scope::line, "product is no longer available"},
    {BlockKind::notFound, Scope::line, "item is no longer available"},
    {BlockKind::notFound, Scope::line, "product no longer exists"},
    {BlockKind::notFound, Scope::line, "product you are looking for"},
    {BlockKind::notFound, Scope::heading, "n'est plus disponible"},
    {BlockKind::notFound, Scope::heading, "n'existe plus"},
    {BlockKind::notFound, Scope::heading, "page inexistante"},
    {BlockKind::notFound, Scope::line, "page introuvable"},
    {BlockKind::notFound, Scope::line, "page non trouvée"},
    {BlockKind::notFound, Scope::line, "erreur 404"},
    {BlockKind::notFound, Scope::line, "produit introuvable"},
    {BlockKind::notFound, Scope::line, "article introuvable"},
    {BlockKind::notFound, Scope::line, "produit non trouvé"},
    {BlockKind::notFound, Scope::line, "cette page n'existe pas"},
    {BlockKind::notFound, Scope::line, "page n'existe plus"},
    {BlockKind::notFound, Scope::line, "page que vous recherchez"},
    {BlockKind::notFound, Scope::line, "page que vous cherchez"},
    {BlockKind::notFound, Scope::line, "page demandée n'existe pas"},
    {BlockKind::notFound, Scope::line, "page demandée est introuvable"},
    {BlockKind::notFound, Scope::line, "produit n'est plus disponible"},
    {BlockKind::notFound, Scope::line, "article n'est plus disponible"},
    {BlockKind::notFound, Scope::line, "produit n'existe plus"},
    {BlockKind::notFound, Scope::heading, "nicht mehr verfügbar"},
    {BlockKind::notFound, Scope::heading, "nicht mehr erhältlich"},
    {BlockKind::notFound, Scope::heading, "existiert nicht mehr"},
    {BlockKind::notFound, Scope::line, "seite nicht gefunden"},
    {BlockKind::notFound, Scope::line, "seite wurde nicht gefunden"},
    {BlockKind::notFound, Scope::line, "seite konnte nicht gefunden werden"},
    {BlockKind::notFound, Scope::line, "seite existiert nicht"},
    {BlockKind::notFound, Scope::line, "fehler 404"},
    {BlockKind::notFound, Scope::line, "gesuchte seite"},
    {BlockKind::notFound, Scope::line, "angeforderte seite"},
    {BlockKind::notFound, Scope::line, "produkt nicht gefunden"},
    {BlockKind::notFound, Scope::line, "artikel nicht gefunden"},
    {BlockKind::notFound, Scope::line, "produkt ist nicht mehr verfügbar"},
    {BlockKind::notFound, Scope::line, "artikel ist nicht mehr verfügbar"},
    {BlockKind::notFound, Scope::line, "produkt ist leider nicht mehr verfügbar"},
    {BlockKind::notFound, Scope::line, "artikel ist leider nicht mehr verfügbar"},
    {BlockKind::notFound, Scope::heading, "ya no está disponible"},
    {BlockKind::notFound, Scope::heading, "ya no existe"},
    {BlockKind::notFound, Scope::heading, "página no disponible"},
    {BlockKind::notFound, Scope::line, "página no encontrada"},
    {BlockKind::notFound, Scope::line, "no se ha encontrado la página"},
    {BlockKind::notFound, Scope::line, "no se encontró la página"},
    {BlockKind::notFound, Scope::line, "no se pudo encontrar la página"},
    {BlockKind::notFound, Scope::line, "esta página no existe"},
    {BlockKind::notFound, Scope::line, "la página no existe"},
    {BlockKind::notFound, Scope::line, "página que buscas"},
    {BlockKind::notFound, Scope::line, "página que estás buscando"},
    {BlockKind::notFound, Scope::line, "página que busca"},
    {BlockKind::notFound, Scope::line, "producto no encontrado"},
    {BlockKind::notFound, Scope::line, "artículo no encontrado"},
    {BlockKind::notFound, Scope::line, "producto ya no está disponible"},
    {BlockKind::notFound, Scope::line, "artículo ya no está disponible"},
    {BlockKind::notFound, Scope::heading, "nie jest już dostępny"},
    {BlockKind::notFound, Scope::heading, "nie jest już dostępna"},
    {BlockKind::notFound, Scope::heading, "nie jest już dostępne"},
    {BlockKind::notFound, Scope::heading, "już nie istnieje"},
    {BlockKind::notFound, Scope::line, "nie znaleziono strony"},
    {BlockKind::notFound, Scope::line, "strona nie została znaleziona"},
    {BlockKind::notFound, Scope::line, "strona nie została odnaleziona"},
    {BlockKind::notFound, Scope::line, "strona nie istnieje"},
    {BlockKind::notFound, Scope::line, "strona, której szukasz"},
    {BlockKind::notFound, Scope::line, "szukana strona"},
    {BlockKind::notFound, Scope::line, "żądana strona"},
    {BlockKind::notFound, Scope::line, "nie znaleziono produktu"},
    {BlockKind::notFound, Scope::line, "produkt nie został znaleziony"},
    {BlockKind::notFound, Scope::line, "produkt nie istnieje"},
    {BlockKind::notFound, Scope::line, "produkt nie jest już dostępny"},
    {BlockKind::notFound, Scope::line, "błąd 404"},
};
// clang-format on

// Written only by challenge pages: the scripts, forms and frames of the challenge services.
// Searched in the page as sent.
constexpr const char* kChallengeMarkers[] = {
    "_cf_chl_opt",
    "cf-browser-verification",
    "cf-challenge",
    "challenge-running",
    "challenge-stage",
    "challenge-error-text",
    "chl_page",
    "px-captcha",
    "captcha-delivery.com/captcha",
    "captcha-delivery.com/interstitial",
    "sec-if-cpt-container",
    "_sec/cp_challenge",
    "Incapsula incident",
};

// Kinds in the order they are preferred when a page shows several: a page that both refuses and
// asks to prove a person is reading wants the proof.
constexpr std::array<BlockKind, 4> kPreference{
    BlockKind::botCheck, BlockKind::accessDenied, BlockKind::consent, BlockKind::notFound};

struct FoldedPhrase {
    BlockKind kind;
    Scope scope;
    // Folded, with a space on each side: matched as whole words.
    QString text;
};

const QList<FoldedPhrase>& foldedPhrases()
{
    static const QList<FoldedPhrase> list = [] {
        QList<FoldedPhrase> folded;
        for (const Phrase& phrase : kPhrases) {
            folded.append(
                {phrase.kind, phrase.scope, u' ' + BlockPageDetector::fold(QString::fromUtf8(phrase.text)) + u' '});
        }
        return folded;
    }();
    return list;
}

// The kinds whose phrases of the given scopes `folded` (padded with spaces) holds, as a bit set.
unsigned kindsIn(const QString& folded, bool headingScopes, bool lineScope)
{
    unsigned found = 0;
    if (folded.size() <= 2) {
        return found;
    }
    for (const FoldedPhrase& phrase : foldedPhrases()) {
        const bool inScope = (phrase.scope == Scope::wholeHeading && headingScopes && folded == phrase.text)
            || (phrase.scope == Scope::heading && headingScopes && folded.contains(phrase.text))
            || (phrase.scope == Scope::line && (headingScopes || lineScope) && folded.contains(phrase.text));
        if (inScope) {
            found |= 1U << unsigned(phrase.kind);
        }
    }
    return found;
}

// The kinds a title or heading names: as a whole, or in one of the parts a site joins with its own
// name ("Page not found | Shop", "404 - Shop").
unsigned kindsInHeading(const QString& text)
{
    const QString whole = BlockPageDetector::fold(text);
    if (whole.isEmpty()) {
        return 0;
    }
    unsigned found = kindsIn(u' ' + whole + u' ', true, false);
    static const QRegularExpression separators(QStringLiteral(R"(\s[-–—|·:»«]\s|[|·»«])"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    if (parts.size() > 1) {
        for (const QString& part : parts) {
            const QString folded = BlockPageDetector::fold(part);
            if (!folded.isEmpty()) {
                found |= kindsIn(u' ' + folded + u' ', true, false);
            }
        }
    }
    return found;
}

bool startsLine(myhtml_tag_id_t tag)
{
    switch (tag) {
    case MyHTML_TAG_P:
    case MyHTML_TAG_DIV:
    case MyHTML_TAG_LI:
    case MyHTML_TAG_TR:
    case MyHTML_TAG_TD:
    case MyHTML_TAG_TH:
    case MyHTML_TAG_DT:
    case MyHTML_TAG_DD:
    case MyHTML_TAG_BR:
    case MyHTML_TAG_H1:
    case MyHTML_TAG_H2:
    case MyHTML_TAG_H3:
    case MyHTML_TAG_H4:
    case MyHTML_TAG_H5:
    case MyHTML_TAG_H6:
    case MyHTML_TAG_SECTION:
    case MyHTML_TAG_ARTICLE:
    case MyHTML_TAG_MAIN:
    case MyHTML_TAG_FORM:
    case MyHTML_TAG_BUTTON:
    case MyHTML_TAG_LABEL:
    case MyHTML_TAG_TITLE:
        return true;
    default:
        return false;
    }
}

// Parts of a page that are not its main text: scripts and styles, and the navigation and footers
// every page of a shop repeats (where "cookies", "robots" and "captcha" are mentioned).
bool leftOut(myhtml_tag_id_t tag)
{
    return tag == MyHTML_TAG_SCRIPT || tag == MyHTML_TAG_STYLE || tag == MyHTML_TAG_NOSCRIPT
        || tag == MyHTML_TAG_TEMPLATE || tag == MyHTML_TAG_NAV || tag == MyHTML_TAG_FOOTER || tag == MyHTML_TAG_ASIDE
        || tag == MyHTML_TAG_SVG || tag == MyHTML_TAG_SELECT || tag == MyHTML_TAG_HEAD;
}

// Whether an element is a captcha or challenge widget's container ("g-recaptcha", "h-captcha",
// "cf-turnstile", "captcha-box").
bool isCaptchaContainer(myhtml_tree_node_t* node)
{
    const HtmlElement element(node);
    for (const QStringView name : {QStringView(u"id"), QStringView(u"class")}) {
        if (const auto value = element.attribute(name)) {
            if (value->contains(QLatin1StringView("captcha"), Qt::CaseInsensitive)
                || value->contains(QLatin1StringView("turnstile"), Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

// What the walk over the main text found.
struct MainText {
    // The kinds its short lines name.
    unsigned lineKinds = 0;
    // Characters of main text seen (counting stops at the thin-page limit).
    qsizetype characters = 0;
    bool captchaContainer = false;
    // Whether the walk reached the end of the page rather than its line limit.
    bool whole = false;
};

MainText readMainText(const HtmlDocument& document)
{
    MainText result;
    HtmlElement start = document.body();
    if (!start) {
        start = document.root();
    }
    myhtml_tree_node_t* const root = start.node();
    if (!root) {
        return result;
    }
    constexpr qsizetype kMaxLineBytes = BlockPageDetector::kMaxLineLength * 8;
    QByteArray line;
    int lines = 0;
    int elements = 0;
    const auto flush = [&line, &lines, &result] {
        const QString text = QString::fromUtf8(line).simplified();
        line.clear();
        if (text.isEmpty()) {
            return;
        }
        ++lines;
        result.characters += text.size();
        if (text.size() <= BlockPageDetector::kMaxLineLength) {
            result.lineKinds |= kindsIn(u' ' + BlockPageDetector::fold(text) + u' ', false, true);
        }
    };
    myhtml_tree_node_t* node = root;
    while (node && lines < BlockPageDetector::kMaxLines) {
        const myhtml_tag_id_t tag = node->tag_id;
        const bool skip = leftOut(tag);
        if (tag == MyHTML_TAG__TEXT) {
            size_t length = 0;
            const char* text = myhtml_node_text(node, &length);
            // A run of text far longer than a line is not read whole: it is no block message.
            if (text && line.size() < kMaxLineBytes) {
                line.append(text, qsizetype(std::min<size_t>(length, size_t(kMaxLineBytes))));
            }
        } else if (tag != MyHTML_TAG__COMMENT) {
            if (startsLine(tag)) {
                flush();
            }
            if (!result.captchaContainer && elements < BlockPageDetector::kMaxElements) {
                ++elements;
                result.captchaContainer = isCaptchaContainer(node);
            }
        }
        if (node->child && !skip) {
            node = node->child;
            continue;
        }
        while (node && node != root && !node->next) {
            node = node->parent;
        }
        node = (node && node != root) ? node->next : nullptr;
    }
    flush();
    result.whole = node == nullptr;
    return result;
}

bool insideDialog(myhtml_tree_node_t* node)
{
    for (; node; node = node->parent) {
        const HtmlElement ancestor(node);
        const auto role = ancestor.attribute(u"role");
        if ((role && (*role == u"dialog" || *role == u"alertdialog")) || ancestor.attribute(u"aria-modal") == u"true"
            || node->tag_id == MyHTML_TAG_DIALOG) {
            return true;
        }
    }
    return false;
}

// The page's main heading, and the first heading of a dialog over it (a consent or sign-in box has
// its own).
struct Headings {
    HtmlElement main;
    HtmlElement inDialog;
};

Headings findHeadings(const HtmlDocument& document)
{
    constexpr qsizetype kMaxHeadings = 20;
    Headings headings;
    const QList<HtmlElement> all = document.querySelectorAll(QStringLiteral("h1"));
    for (const HtmlElement& heading : all.first(std::min(all.size(), kMaxHeadings))) {
        HtmlElement& slot = insideDialog(heading.node()) ? headings.inDialog : headings.main;
        if (!slot) {
            slot = heading;
        }
        if (headings.main) {
            break;
        }
    }
    return headings;
}

bool hasChallengeMarker(const QByteArray& utf8)
{
    const QByteArrayView head(utf8.constData(), std::min(utf8.size(), BlockPageDetector::kMaxMarkerBytes));
    for (const char* marker : kChallengeMarkers) {
        if (head.contains(QByteArrayView(marker, qsizetype(std::strlen(marker))))) {
            return true;
        }
    }
    return false;
}

std::optional<BlockKind> preferred(unsigned kinds)
{
    for (const BlockKind kind : kPreference) {
        if (kinds & (1U << unsigned(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace

QString blockKindName(BlockKind kind)
{
    switch (kind) {
    case BlockKind::botCheck:
        return QStringLiteral("bot-check");
    case BlockKind::accessDenied:
        return QStringLiteral("access-denied");
    case BlockKind::consent:
        return QStringLiteral("consent");
    case BlockKind::notFound:
        return QStringLiteral("not-found");
    }
    return {};
}

std::optional<BlockKind> blockKindFromName(QStringView name)
{
    for (const BlockKind kind : kPreference) {
        if (name == blockKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString blockedPageReason(BlockKind kind)
{
    const AppLocalizations texts = AppLocalizations::of();
    switch (kind) {
    case BlockKind::botCheck:
        return texts.extractionBlockedBotCheck();
    case BlockKind::accessDenied:
        return texts.extractionBlockedAccessDenied();
    case BlockKind::consent:
        return texts.extractionBlockedConsent();
    case BlockKind::notFound:
        return texts.extractionBlockedNotFound();
    }
    return {};
}

BlockedPage blockedPage(BlockKind kind)
{
    return BlockedPage{kind, blockedPageReason(kind)};
}

QString BlockPageDetector::fold(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    bool space = true;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) {
            continue;
        }
        if (c.isLetterOrNumber()) {
            folded += c.toLower();
            space = false;
        } else if (!space) {
            folded += u' ';
            space = true;
        }
    }
    if (folded.endsWith(u' ')) {
        folded.chop(1);
    }
    return folded;
}

std::optional<BlockKind> BlockPageDetector::classify(
    int status, const QByteArray& utf8, const HtmlDocument& document, ProductEvidence evidence)
{
    if (status == 404 || status == 410) {
        return BlockKind::notFound;
    }
    // A page served as an error is never read: whatever it shows counts.
    if (status != 200) {
        evidence = ProductEvidence::none;
    }
    // The title, the main heading and the challenge markers decide unless the page's structured data
    // describes a product.
    const Headings headings = findHeadings(document);
    unsigned strong = 0;
    if (evidence != ProductEvidence::structured) {
        strong |= kindsInHeading(document.querySelector(QStringLiteral("title")).text());
        strong |= kindsInHeading(headings.main.text());
        if (hasChallengeMarker(utf8)) {
            strong |= 1U << unsigned(BlockKind::botCheck);
        }
    }
    // The lines of the main text, and a captcha standing in for a page that shows nothing else,
    // only when the page prices nothing.
    unsigned weak = 0;
    if (evidence == ProductEvidence::none) {
        const MainText main = readMainText(document);
        weak = main.lineKinds | kindsInHeading(headings.inDialog.text());
        if (main.captchaContainer && main.whole && main.characters < kThinPageChars) {
            weak |= 1U << unsigned(BlockKind::botCheck);
        }
    }
    if (const auto kind = preferred(strong | weak)) {
        return kind;
    }
    switch (status) {
    case 200:
        return std::nullopt;
    case 401:
    case 403:
    case 451:
        return BlockKind::accessDenied;
    case 429:
        return BlockKind::botCheck;
    default:
        return std::nullopt;
    }
}

} // namespace quiverly
