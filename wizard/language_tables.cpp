/*
 * Keeps the wizard's captions and messages as read-only tables, one pointer per language in the
 * order of LanguageIndex. A literal goes in as a template argument of text(), is wrapped by
 * Utf8Literal and converted by toWindows1252, and the table gets a pointer to the resulting bytes.
 * All of this happens while compiling, so the tables are ready before any start-up code runs and
 * their pointers stay valid until the program ends. Page drawing then indexes a table with the
 * chosen language.
 */
#include "wizard/language_tables.h"

#include <cstddef>
#include <cstdint>

#include "platform/text_encoding.h"

// The texts are written here in UTF-8 so that they read naturally, and are
// turned into Windows-1252 bytes (the code the fonts are indexed by) while
// compiling. A character that Windows-1252 cannot hold, or malformed UTF-8,
// stops the build.

namespace {

// A string literal cannot be a template argument itself, so its characters travel in this class
// type. For that the array has to stay public, and the constructor must not be explicit, because
// text<"..."> converts the literal implicitly.
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
    }
};

template <std::size_t N>
struct Windows1252Text {
    char bytes[N]{};  // never longer than the UTF-8 it came from
};

// Example: "< Bakåt" is 8 bytes of UTF-8 plus the terminator, so N is 9. The two bytes of å become
// the single byte 0xE5, 7 bytes are written, and the last two stay zero.
template <std::size_t N>
consteval Windows1252Text<N> toWindows1252(const Utf8Literal<N>& source) {
    // The zero fill is what terminates the result, since the loop below writes characters only.
    Windows1252Text<N> out;
    const char* end = source.bytes + N - 1;  // the last byte is the terminator
    std::size_t length = 0;
    for (const char* p = source.bytes; p < end;) {
        uint32_t code = 0;
        const std::size_t bytes = platform::decodeUtf8(p, end, code);
        // A throw reached during constant evaluation is a compile error, so nothing is thrown at
        // run time. Without this test a length of 0 would also leave p where it is.
        if (bytes == 0) throw "malformed UTF-8";
        const int byte = platform::unicodeToWindows1252(code);
        if (byte < 0) throw "character not in Windows-1252";
        // Where char is signed, codes above 127 turn negative (å, 229, becomes -27), so code that
        // indexes by these bytes has to go through unsigned char.
        out.bytes[length++] = static_cast<char>(byte);
        p += bytes;
    }
    return out;
}

// One object per distinct text: equal texts are the same string.
template <Utf8Literal source>
inline constexpr Windows1252Text windows1252 = toWindows1252(source);

template <Utf8Literal source>
constexpr const char* text() {
    return windows1252<source>.bytes;
}

}  // namespace

// Unlike the other captions, this one is indexed by the language a button offers, not the one
// chosen. The widest caption offered sets the width of all the language buttons. In every table
// here, a missing last row would compile and leave a null pointer.
LanguageTable InstallInLanguageText = {
    text<"Install in English">(),
    text<"Instalar en Español">(),
    text<"Installation en Français">(),
    text<"Installa in Italiano">(),
    text<"Installer på norsk">(),
    text<"Instalação em Português">(),
    text<"Installera på svenska">(),
};

// The completed and source-error pages put this caption on an inert panel, where it leads nowhere.
LanguageTable BackButtonText = {
    text<"< Back">(),    text<"< Volver">(), text<"< Retour">(), text<"< Indietro">(),
    text<"< Tilbake">(), text<"< Atrás">(),  text<"< Bakåt">(),
};

// ContinueHintText and InstallHintText quote these words without the arrow, so a changed caption
// has to be changed there too.
LanguageTable NextButtonText = {
    text<"Next >">(),  text<"Siguiente >">(), text<"Suite >">(), text<"Avanti >">(),
    text<"Neste >">(), text<"Seguinte >">(),  text<"Nästa >">(),
};

LanguageTable FinishButtonText = {
    text<"Finish">(),  text<"Terminar">(), text<"Finir">(),   text<"Fine">(),
    text<"Avslutt">(), text<"Terminar">(), text<"Avsluta">(),
};

LanguageTable ExitButtonText = {
    text<"Exit">(),    text<"Salir">(), text<"Quitter">(), text<"Esci">(),
    text<"Avslutt">(), text<"Sair">(),  text<"Avsluta">(),
};

LanguageTable WindowTitleText = {
    text<"Fieldvane 00/01 Demo">(),
    text<"Demo del Fieldvane 00/01">(),
    text<"Fieldvane 00/01 Demo">(),
    text<"Fieldvane 00/01 Demo">(),
    text<"Fieldvane 00/01 Demo">(),
    text<"Fieldvane 00/01 - Demonstração">(),
    text<"Fieldvane 00/01 Demo">(),
};

LanguageTable VersionLabelText = {
    text<"Version to install:">(),
    text<"Versión a instalar:">(),
    text<"Version à installer:">(),
    text<"Versione da installare:">(),
    text<"Versjon som installeres:">(),
    text<"Versão a instalar:">(),
    text<"Version som skall installeras:">(),
};

LanguageTable InstallingText = {
    text<"Installing...">(),
    text<"Instalando...">(),
    text<"Installation...">(),
    text<"Installazione in corso...">(),
    text<"Installerer...">(),
    text<"Instalando...">(),
    text<"Installerar...">(),
};

LanguageTable CompletedText = {
    text<"Installation completed">(),
    text<"Instalación completa">(),
    text<"Installation réussie">(),
    text<"Installazione completata">(),
    text<"Installering komplett">(),
    text<"Instalação terminada">(),
    text<"Installation färdig">(),
};

LanguageTable ContinueHintText = {
    text<"Click 'Next' to continue">(),
    text<"Pulsa 'Siguiente' para continuar">(),
    text<"Cliquez sur 'Suite' pour continuer">(),
    text<"Premi 'Avanti' per continuare">(),
    text<"Klikk 'Neste' for å fortsette">(),
    text<"Escolha 'Seguinte' para continuar">(),
    text<"Klicka på 'Nästa' för att fortsätta">(),
};

LanguageTable InstallHintText = {
    text<"Click 'Next' to install">(),
    text<"Pulsa 'Siguiente' para instalar">(),
    text<"Cliquez sur 'Suite' pour installer">(),
    text<"Premi 'Avanti' per procedere con l'installazione">(),
    text<"Klikk 'Neste' for å installere">(),
    text<"Escolha 'Seguinte' para instalar">(),
    text<"Klicka 'Nästa' för att börja installationen">(),
};

// The source-error page shows this line and CorruptText together, one above the other, whichever
// fault led there.
LanguageTable SourceMissingText = {
    text<"Unable to find a source file">(),
    text<"No se encuentra un fichero de origen">(),
    text<"Impossible de trouver un fichier source">(),
    text<"Impossibile trovare il file di aggiornamento">(),
    text<"Klarer ikke å finne kilde filen">(),
    text<"Incapaz de encontrar um ficheiro de instalação">(),
    text<"Kan ej hitta källfil">(),
};

LanguageTable CorruptText = {
    text<"The demo file is corrupt">(),
    text<"El archivo de la demo está dañado">(),
    text<"Le fichier de la version démo est corrompu">(),
    text<"Il file di installazione del demo è alterato">(),
    text<"Demo filen er ødelagt">(),
    text<"O ficheiro de demonstração está corrompido">(),
    text<"Demo filen är skadad">(),
};

// Wrapped into widget slots from 5 on, with ContinueHintText after it in the slots that follow;
// the last slot is 9, so a longer translation leaves fewer for the hint. Adjacent literals are
// joined before conversion, hence the space kept before each break.
LanguageTable FolderIntroText = {
    text<"The Fieldvane 00/01 Demo will be installed to the folder below. You may change the folder if you "
         "wish.">(),
    text<"La demo del Fieldvane 00/01 se instalará en la carpeta indicada abajo. Puedes cambiar dicha carpeta si "
         "lo deseas.">(),
    text<"La version démo de Fieldvane 00/01 va être installée dans le dossier ci-dessous. Vous pouvez changer le "
         "nom du dossier à votre guise.">(),
    text<"Il Demo di Fieldvane 00/01 sarà installato nella cartella sottostante. Se desideri puoi cambiare la "
         "cartella d'installazione.">(),
    text<"Fieldvane 00/01 Demoen vil bli installert i katalogen nedenfor. Hvis ønskelig kan du endre katalog">(),
    text<"A Demonstração do Fieldvane 00/01 será instalada na pasta indicada. Pode mudar a pasta se desejar.">(),
    text<"Fieldvane 00/01 Demo kommer att installeras i nedanstående mapp. Du kan byta mapp om du vill placera "
         "spelet någon annanstans.">(),
};

LanguageTable FolderErrorText = {
    text<"Unable to create folder, please re-enter and try again">(),
    text<"No se puede crear la carpeta, por favor, vuelve a entrar e inténtalo de nuevo">(),
    text<"Création du dossier impossible... veuillez vérifier le nom et réessayer">(),
    text<"Impossibile creare la cartella, prova di nuovo">(),
    text<"Klarer ikke å opprette katalogen, vennligst prøv igjen">(),
    text<"Incapaz de criar pasta: por favor reescreva e tente novamente">(),
    text<"Kan ej skapa mapp, skriv in namnet igen och försök på nytt">(),
};

// File names, not shown texts: plain ASCII, which is the same in UTF-8 and Windows-1252, so they
// need no conversion.
LanguageTable ReadmeNameByLanguage = {
    "readme_eng.txt", "readme_esp.txt", "readme_fra.txt", "readme_ita.txt",
    "readme_nor.txt", "readme_por.txt", "readme_sve.txt",
};
