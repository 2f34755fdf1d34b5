// Outlook writes the column names of its CSV export in the language of its
// interface. Each language is a table of those names to the English ones,
// which the English classification then reads.
#include <algorithm>
#include <map>
#include <set>

#include "contacts/csv_columns.hpp"

namespace zarnu::contacts::detail {

namespace {

using Names = std::vector<std::pair<const char*, const char*>>;

// The columns that carry a value a book keeps: names, company, the
// addresses' parts, every telephone, the three e-mail addresses, notes,
// birthday and web page.
const std::vector<OutlookLanguage>& languages()
{
    // Several names of one language may lead to one English name, as "Region geschäftlich" and
    // "Bundesland/Kanton geschäftlich" both do to "Business State". The English side must be spelt
    // as classify_header knows it, capitals aside: "Business Postal Code" becomes part of the work
    // address by its prefix and the word "postal". Likeness to an English word is no guide, for
    // French "Anniversaire" is the birthday and not the anniversary. The order of the languages
    // counts too: the earlier one wins a shared key in outlook_english and a tie in
    // outlook_language_of.
    static const std::vector<OutlookLanguage> all = {
        {"German", "windows-1252", Names{
            {"Anrede", "Title"}, {"Vorname", "First Name"}, {"Weitere Vornamen", "Middle Name"},
            {"Nachname", "Last Name"}, {"Suffix", "Suffix"}, {"Firma", "Company"}, {"Abteilung", "Department"},
            {"Position", "Job Title"}, {"Straße geschäftlich", "Business Street"},
            {"Straße geschäftlich 2", "Business Street 2"}, {"Straße geschäftlich 3", "Business Street 3"},
            {"Ort geschäftlich", "Business City"}, {"Region geschäftlich", "Business State"},
            {"Bundesland/Kanton geschäftlich", "Business State"},
            {"Postleitzahl geschäftlich", "Business Postal Code"},
            {"Land/Region geschäftlich", "Business Country/Region"}, {"Straße privat", "Home Street"},
            {"Straße privat 2", "Home Street 2"}, {"Straße privat 3", "Home Street 3"},
            {"Ort privat", "Home City"}, {"Bundesland/Kanton privat", "Home State"}, {"Region privat", "Home State"},
            {"Postleitzahl privat", "Home Postal Code"}, {"Land/Region privat", "Home Country/Region"},
            {"Weitere Straße", "Other Street"}, {"Weitere Straße 2", "Other Street 2"},
            {"Weitere Straße 3", "Other Street 3"}, {"Weiterer Ort", "Other City"},
            {"Weiteres/r Bundesland/Kanton", "Other State"}, {"Weitere Postleitzahl", "Other Postal Code"},
            {"Weiteres/e Land/Region", "Other Country/Region"}, {"Telefon Assistent", "Assistant's Phone"},
            {"Fax geschäftlich", "Business Fax"}, {"Telefon geschäftlich", "Business Phone"},
            {"Telefon geschäftlich 2", "Business Phone 2"}, {"Telefon 2 geschäftlich", "Business Phone 2"},
            {"Rückmeldung", "Callback"}, {"Autotelefon", "Car Phone"}, {"Telefon Firma", "Company Main Phone"},
            {"Fax privat", "Home Fax"}, {"Telefon privat", "Home Phone"}, {"Telefon privat 2", "Home Phone 2"},
            {"Telefon 2 privat", "Home Phone 2"}, {"ISDN", "ISDN"}, {"Mobiltelefon", "Mobile Phone"},
            {"Weiteres Fax", "Other Fax"}, {"Weiteres Telefon", "Other Phone"}, {"Pager", "Pager"},
            {"Haupttelefon", "Primary Phone"}, {"Mobiltelefon 2", "Radio Phone"},
            {"Telefon für Hörbehinderte", "TTY/TDD Phone"}, {"Telex", "Telex"},
            {"Abrechnungsinformationen", "Billing Information"}, {"Benutzer 1", "User 1"}, {"Benutzer 2", "User 2"},
            {"Benutzer 3", "User 3"}, {"Benutzer 4", "User 4"}, {"Beruf", "Profession"}, {"Büro", "Office Location"},
            {"Geburtstag", "Birthday"}, {"Jahrestag", "Anniversary"}, {"E-Mail-Adresse", "E-mail Address"},
            {"E-Mail-Typ", "E-mail Type"}, {"E-Mail: Angezeigter Name", "E-mail Display Name"},
            {"E-Mail 2: Adresse", "E-mail 2 Address"}, {"E-Mail 2: Typ", "E-mail 2 Type"},
            {"E-Mail 2: Angezeigter Name", "E-mail 2 Display Name"}, {"E-Mail 3: Adresse", "E-mail 3 Address"},
            {"E-Mail 3: Typ", "E-mail 3 Type"}, {"E-Mail 3: Angezeigter Name", "E-mail 3 Display Name"},
            {"Empfohlen von", "Referred By"}, {"Geschlecht", "Gender"}, {"Hobby", "Hobby"},
            {"Initialen", "Initials"}, {"Internet-Frei/Gebucht", "Internet Free Busy"}, {"Kinder", "Children"},
            {"Konto", "Account"}, {"Name Assistent", "Assistant's Name"},
            {"Name des/der Vorgesetzten", "Manager's Name"}, {"Notizen", "Notes"},
            {"Organisations-Nr.", "Organizational ID Number"}, {"Ort", "Location"}, {"Partner", "Spouse"},
            {"Postfach geschäftlich", "Business Address PO Box"}, {"Postfach privat", "Home Address PO Box"},
            {"Weiteres Postfach", "Other Address PO Box"}, {"Priorität", "Priority"}, {"Privat", "Private"},
            {"Regierungs-Nr.", "Government ID Number"}, {"Reisekilometer", "Mileage"},
            {"Sensibilität", "Sensitivity"}, {"Vertraulichkeit", "Sensitivity"}, {"Sprache", "Language"},
            {"Stichwörter", "Keywords"}, {"Verzeichnisserver", "Directory Server"}, {"Webseite", "Web Page"},
            {"Kategorien", "Categories"}}},
        {"French", "windows-1252", Names{
            {"Civilité", "Title"}, {"Titre", "Title"}, {"Prénom", "First Name"},
            {"Deuxième prénom", "Middle Name"}, {"Nom", "Last Name"}, {"Suffixe", "Suffix"},
            {"Société", "Company"}, {"Service", "Department"}, {"Fonction", "Job Title"},
            {"Rue (bureau)", "Business Street"}, {"Rue (bureau) 2", "Business Street 2"},
            {"Rue (bureau) 3", "Business Street 3"}, {"Ville (bureau)", "Business City"},
            {"État/Prov (bureau)", "Business State"}, {"Dép/Région (bureau)", "Business State"},
            {"Code postal (bureau)", "Business Postal Code"}, {"Pays/Région (bureau)", "Business Country/Region"},
            {"Rue (domicile)", "Home Street"}, {"Rue (domicile) 2", "Home Street 2"},
            {"Rue (domicile) 3", "Home Street 3"}, {"Ville (domicile)", "Home City"},
            {"État/Prov (domicile)", "Home State"}, {"Dép/Région (domicile)", "Home State"},
            {"Code postal (domicile)", "Home Postal Code"}, {"Pays/Région (domicile)", "Home Country/Region"},
            {"Rue (autre)", "Other Street"}, {"Rue (autre) 2", "Other Street 2"}, {"Rue (autre) 3", "Other Street 3"},
            {"Ville (autre)", "Other City"}, {"État/Prov (autre)", "Other State"}, {"Dép/Région (autre)", "Other State"},
            {"Code postal (autre)", "Other Postal Code"}, {"Pays/Région (autre)", "Other Country/Region"},
            {"Téléphone de l'assistant(e)", "Assistant's Phone"}, {"Téléphone de l'assistant", "Assistant's Phone"},
            {"Télécopie (bureau)", "Business Fax"}, {"Téléphone (bureau)", "Business Phone"},
            {"Téléphone 2 (bureau)", "Business Phone 2"}, {"Rappel", "Callback"},
            {"Téléphone (voiture)", "Car Phone"}, {"Téléphone société", "Company Main Phone"},
            {"Télécopie (domicile)", "Home Fax"}, {"Téléphone (domicile)", "Home Phone"},
            {"Téléphone 2 (domicile)", "Home Phone 2"}, {"RNIS", "ISDN"}, {"Tél. mobile", "Mobile Phone"},
            {"Téléphone mobile", "Mobile Phone"}, {"Télécopie (autre)", "Other Fax"},
            {"Téléphone (autre)", "Other Phone"}, {"Récepteur de radiomessagerie", "Pager"},
            {"Téléphone principal", "Primary Phone"}, {"Radiotéléphone", "Radio Phone"},
            {"Téléphone TDD/TTY", "TTY/TDD Phone"}, {"Télex", "Telex"}, {"Compte", "Account"},
            {"Anniversaire de mariage ou fête", "Anniversary"}, {"Nom de l'assistant(e)", "Assistant's Name"},
            {"Informations facturation", "Billing Information"}, {"Anniversaire", "Birthday"},
            {"Boîte postale (bureau)", "Business Address PO Box"}, {"Catégories", "Categories"},
            {"Enfants", "Children"}, {"Serveur d'annuaire", "Directory Server"},
            {"Adresse de messagerie", "E-mail Address"}, {"Type de messagerie", "E-mail Type"},
            {"Nom complet de l'adresse de messagerie", "E-mail Display Name"},
            {"Adresse de messagerie 2", "E-mail 2 Address"}, {"Type de messagerie 2", "E-mail 2 Type"},
            {"Nom complet de l'adresse de messagerie 2", "E-mail 2 Display Name"},
            {"Adresse de messagerie 3", "E-mail 3 Address"}, {"Type de messagerie 3", "E-mail 3 Type"},
            {"Nom complet de l'adresse de messagerie 3", "E-mail 3 Display Name"}, {"Sexe", "Gender"},
            {"Code gouvernement", "Government ID Number"}, {"Passe-temps", "Hobby"},
            {"Boîte postale (domicile)", "Home Address PO Box"}, {"Initiales", "Initials"},
            {"Disponibilité Internet", "Internet Free Busy"}, {"Mots clés", "Keywords"}, {"Langue", "Language"},
            {"Lieu", "Location"}, {"Nom du manager", "Manager's Name"}, {"Kilométrage", "Mileage"},
            {"Notes", "Notes"}, {"Bureau", "Office Location"},
            {"Numéro d'identification de l'organisation", "Organizational ID Number"},
            {"Boîte postale (autre)", "Other Address PO Box"}, {"Priorité", "Priority"}, {"Privé", "Private"},
            {"Profession", "Profession"}, {"Recommandé par", "Referred By"}, {"Critère de diffusion", "Sensitivity"},
            {"Conjoint(e)", "Spouse"}, {"Utilisateur 1", "User 1"}, {"Utilisateur 2", "User 2"},
            {"Utilisateur 3", "User 3"}, {"Utilisateur 4", "User 4"}, {"Page Web", "Web Page"}}},
        {"Spanish", "windows-1252", Names{
            {"Tratamiento", "Title"}, {"Nombre", "First Name"}, {"Segundo nombre", "Middle Name"},
            {"Apellidos", "Last Name"}, {"Sufijo", "Suffix"}, {"Organización", "Company"},
            {"Compañía", "Company"}, {"Departamento", "Department"}, {"Puesto", "Job Title"},
            {"Calle del trabajo", "Business Street"}, {"Ciudad de trabajo", "Business City"},
            {"Provincia o estado de trabajo", "Business State"},
            {"Código postal del trabajo", "Business Postal Code"},
            {"País o región del trabajo", "Business Country/Region"}, {"Calle del domicilio", "Home Street"},
            {"Ciudad de residencia", "Home City"}, {"Provincia o estado de residencia", "Home State"},
            {"Código postal de residencia", "Home Postal Code"},
            {"País o región de residencia", "Home Country/Region"}, {"Fax del trabajo", "Business Fax"},
            {"Teléfono del trabajo", "Business Phone"}, {"Teléfono del trabajo 2", "Business Phone 2"},
            {"Devolución de llamada", "Callback"}, {"Teléfono del automóvil", "Car Phone"},
            {"Número de centralita de la organización", "Company Main Phone"}, {"Fax particular", "Home Fax"},
            {"Particular", "Home Phone"}, {"Número de teléfono particular 2", "Home Phone 2"}, {"RDSI", "ISDN"},
            {"Móvil", "Mobile Phone"}, {"Otro fax", "Other Fax"}, {"Otro teléfono", "Other Phone"},
            {"Localizador", "Pager"}, {"Teléfono principal", "Primary Phone"}, {"Cumpleaños", "Birthday"},
            {"Dirección de correo electrónico", "E-mail Address"}, {"Tipo de correo electrónico", "E-mail Type"},
            {"Nombre mostrado del correo electrónico", "E-mail Display Name"},
            {"Dirección del correo electrónico 2", "E-mail 2 Address"},
            {"Tipo de correo electrónico 2", "E-mail 2 Type"},
            {"Nombre mostrado del correo electrónico 2", "E-mail 2 Display Name"},
            {"Dirección del correo electrónico 3", "E-mail 3 Address"},
            {"Tipo de correo electrónico 3", "E-mail 3 Type"},
            {"Nombre mostrado del correo electrónico 3", "E-mail 3 Display Name"}, {"Notas", "Notes"},
            {"Página web", "Web Page"}, {"Categorías", "Categories"}}},
        {"Italian", "windows-1252", Names{
            {"Titolo", "Title"}, {"Nome", "First Name"}, {"Secondo nome", "Middle Name"}, {"Cognome", "Last Name"},
            {"Titolo straniero", "Suffix"}, {"Società", "Company"}, {"Reparto", "Department"},
            {"Posizione", "Job Title"}, {"Via (uff.)", "Business Street"}, {"Città (uff.)", "Business City"},
            {"Provincia (uff.)", "Business State"}, {"CAP (uff.)", "Business Postal Code"},
            {"Paese (uff.)", "Business Country/Region"}, {"Via (ab.)", "Home Street"},
            {"Città (ab.)", "Home City"}, {"Provincia (ab.)", "Home State"}, {"CAP (ab.)", "Home Postal Code"},
            {"Paese (ab.)", "Home Country/Region"}, {"Fax (uff.)", "Business Fax"}, {"Ufficio", "Business Phone"},
            {"Ufficio 2", "Business Phone 2"}, {"Richiamata automatica", "Callback"}, {"Telefono auto", "Car Phone"},
            {"Telefono principale società", "Company Main Phone"}, {"Fax (ab.)", "Home Fax"},
            {"Abitazione", "Home Phone"}, {"Abitazione 2", "Home Phone 2"}, {"Cellulare", "Mobile Phone"},
            {"Altro fax", "Other Fax"}, {"Altro telefono", "Other Phone"}, {"Cercapersone", "Pager"},
            {"Telefono principale", "Primary Phone"}, {"Compleanno", "Birthday"},
            {"Indirizzo posta elettronica", "E-mail Address"}, {"Tipo posta elettronica", "E-mail Type"},
            {"Nome visualizzato posta elettronica", "E-mail Display Name"},
            {"Indirizzo posta elettronica 2", "E-mail 2 Address"}, {"Tipo posta elettronica 2", "E-mail 2 Type"},
            {"Nome visualizzato posta elettronica 2", "E-mail 2 Display Name"},
            {"Indirizzo posta elettronica 3", "E-mail 3 Address"}, {"Tipo posta elettronica 3", "E-mail 3 Type"},
            {"Nome visualizzato posta elettronica 3", "E-mail 3 Display Name"}, {"Note", "Notes"},
            {"Pagina Web", "Web Page"}, {"Categorie", "Categories"}}},
        {"Dutch", "windows-1252", Names{
            {"Titel", "Title"}, {"Voornaam", "First Name"}, {"Middelste naam", "Middle Name"},
            {"Achternaam", "Last Name"}, {"Achtervoegsel", "Suffix"}, {"Bedrijf", "Company"},
            {"Afdeling", "Department"}, {"Functie", "Job Title"}, {"Werkadres, straat", "Business Street"},
            {"Werkadres, plaats", "Business City"}, {"Werkadres, provincie", "Business State"},
            {"Werkadres, postcode", "Business Postal Code"}, {"Werkadres, land/regio", "Business Country/Region"},
            {"Huisadres, straat", "Home Street"}, {"Huisadres, plaats", "Home City"},
            {"Huisadres, provincie", "Home State"}, {"Huisadres, postcode", "Home Postal Code"},
            {"Huisadres, land/regio", "Home Country/Region"}, {"Fax op werk", "Business Fax"},
            {"Telefoon op werk", "Business Phone"}, {"Telefoon op werk 2", "Business Phone 2"},
            {"Terugbellen", "Callback"}, {"Autotelefoon", "Car Phone"},
            {"Hoofdtelefoon bedrijf", "Company Main Phone"}, {"Fax thuis", "Home Fax"},
            {"Telefoon thuis", "Home Phone"}, {"Telefoon thuis 2", "Home Phone 2"},
            {"Mobiele telefoon", "Mobile Phone"}, {"Andere fax", "Other Fax"}, {"Andere telefoon", "Other Phone"},
            {"Pieper", "Pager"}, {"Hoofdtelefoon", "Primary Phone"}, {"Verjaardag", "Birthday"},
            {"E-mailadres", "E-mail Address"}, {"E-mailtype", "E-mail Type"},
            {"Weergavenaam voor e-mail", "E-mail Display Name"}, {"E-mailadres 2", "E-mail 2 Address"},
            {"E-mailtype 2", "E-mail 2 Type"}, {"Weergavenaam voor e-mail 2", "E-mail 2 Display Name"},
            {"E-mailadres 3", "E-mail 3 Address"}, {"E-mailtype 3", "E-mail 3 Type"},
            {"Weergavenaam voor e-mail 3", "E-mail 3 Display Name"}, {"Notities", "Notes"},
            {"Webpagina", "Web Page"}, {"Categorieën", "Categories"}}},
        {"Portuguese", "windows-1252", Names{
            {"Tratamento", "Title"}, {"Nome", "First Name"}, {"Segundo Nome", "Middle Name"},
            {"Sobrenome", "Last Name"}, {"Apelido", "Last Name"}, {"Sufixo", "Suffix"}, {"Empresa", "Company"},
            {"Departamento", "Department"}, {"Cargo", "Job Title"}, {"Rua Comercial", "Business Street"},
            {"Cidade Comercial", "Business City"}, {"Estado Comercial", "Business State"},
            {"CEP Comercial", "Business Postal Code"}, {"País/Região Comercial", "Business Country/Region"},
            {"Rua Residencial", "Home Street"}, {"Cidade Residencial", "Home City"},
            {"Estado Residencial", "Home State"}, {"CEP Residencial", "Home Postal Code"},
            {"País/Região Residencial", "Home Country/Region"}, {"Fax Comercial", "Business Fax"},
            {"Telefone Comercial", "Business Phone"}, {"Telefone Comercial 2", "Business Phone 2"},
            {"Retorno de Chamada", "Callback"}, {"Telefone do Carro", "Car Phone"},
            {"Telefone Principal da Empresa", "Company Main Phone"}, {"Fax Residencial", "Home Fax"},
            {"Telefone Residencial", "Home Phone"}, {"Telefone Residencial 2", "Home Phone 2"},
            {"Telefone Celular", "Mobile Phone"}, {"Telemóvel", "Mobile Phone"}, {"Outro Fax", "Other Fax"},
            {"Outro Telefone", "Other Phone"}, {"Telefone Principal", "Primary Phone"},
            {"Aniversário", "Birthday"}, {"Endereço de Email", "E-mail Address"},
            {"Endereço de correio eletrónico", "E-mail Address"}, {"Tipo de Email", "E-mail Type"},
            {"Nome de Exibição do Email", "E-mail Display Name"}, {"Endereço de Email 2", "E-mail 2 Address"},
            {"Tipo de Email 2", "E-mail 2 Type"}, {"Nome de Exibição do Email 2", "E-mail 2 Display Name"},
            {"Endereço de Email 3", "E-mail 3 Address"}, {"Tipo de Email 3", "E-mail 3 Type"},
            {"Nome de Exibição do Email 3", "E-mail 3 Display Name"}, {"Anotações", "Notes"}, {"Notas", "Notes"},
            {"Página da Web", "Web Page"}, {"Categorias", "Categories"}}},
        {"Swedish", "windows-1252", Names{
            {"Tilltal", "Title"}, {"Förnamn", "First Name"}, {"Mellannamn", "Middle Name"},
            {"Efternamn", "Last Name"}, {"Suffix", "Suffix"}, {"Företag", "Company"}, {"Avdelning", "Department"},
            {"Befattning", "Job Title"}, {"Gatuadress, arbete", "Business Street"}, {"Ort, arbete", "Business City"},
            {"Region, arbete", "Business State"}, {"Postnummer, arbete", "Business Postal Code"},
            {"Land/region, arbete", "Business Country/Region"}, {"Gatuadress, hem", "Home Street"},
            {"Ort, hem", "Home City"}, {"Region, hem", "Home State"}, {"Postnummer, hem", "Home Postal Code"},
            {"Land/region, hem", "Home Country/Region"}, {"Fax, arbete", "Business Fax"},
            {"Telefon, arbete", "Business Phone"}, {"Telefon 2, arbete", "Business Phone 2"},
            {"Återuppringning", "Callback"}, {"Biltelefon", "Car Phone"}, {"Växel", "Company Main Phone"},
            {"Fax, hem", "Home Fax"}, {"Telefon, hem", "Home Phone"}, {"Telefon 2, hem", "Home Phone 2"},
            {"Mobiltelefon", "Mobile Phone"}, {"Annan fax", "Other Fax"}, {"Annan telefon", "Other Phone"},
            {"Personsökare", "Pager"}, {"Primär telefon", "Primary Phone"}, {"Födelsedag", "Birthday"},
            {"E-postadress", "E-mail Address"}, {"E-posttyp", "E-mail Type"},
            {"Visningsnamn för e-post", "E-mail Display Name"}, {"E-postadress 2", "E-mail 2 Address"},
            {"E-posttyp 2", "E-mail 2 Type"}, {"Visningsnamn för e-post 2", "E-mail 2 Display Name"},
            {"E-postadress 3", "E-mail 3 Address"}, {"E-posttyp 3", "E-mail 3 Type"},
            {"Visningsnamn för e-post 3", "E-mail 3 Display Name"}, {"Anteckningar", "Notes"},
            {"Webbsida", "Web Page"}, {"Kategorier", "Categories"}}},
        {"Danish", "windows-1252", Names{
            {"Titel", "Title"}, {"Fornavn", "First Name"}, {"Mellemnavn", "Middle Name"}, {"Efternavn", "Last Name"},
            {"Suffiks", "Suffix"}, {"Firma", "Company"}, {"Afdeling", "Department"}, {"Stilling", "Job Title"},
            {"Gade (arbejde)", "Business Street"}, {"By (arbejde)", "Business City"},
            {"Område (arbejde)", "Business State"}, {"Postnummer (arbejde)", "Business Postal Code"},
            {"Land/område (arbejde)", "Business Country/Region"}, {"Gade (privat)", "Home Street"},
            {"By (privat)", "Home City"}, {"Område (privat)", "Home State"},
            {"Postnummer (privat)", "Home Postal Code"}, {"Land/område (privat)", "Home Country/Region"},
            {"Arbejdsfax", "Business Fax"}, {"Arbejdstelefon", "Business Phone"},
            {"Arbejdstelefon 2", "Business Phone 2"}, {"Tilbagekald", "Callback"}, {"Biltelefon", "Car Phone"},
            {"Firmatelefon", "Company Main Phone"}, {"Privatfax", "Home Fax"}, {"Privattelefon", "Home Phone"},
            {"Privattelefon 2", "Home Phone 2"}, {"Mobiltelefon", "Mobile Phone"}, {"Anden fax", "Other Fax"},
            {"Anden telefon", "Other Phone"}, {"Personsøger", "Pager"}, {"Primær telefon", "Primary Phone"},
            {"Fødselsdag", "Birthday"}, {"Mailadresse", "E-mail Address"}, {"E-mail-adresse", "E-mail Address"},
            {"Mailtype", "E-mail Type"}, {"Vist navn for mail", "E-mail Display Name"},
            {"Mailadresse 2", "E-mail 2 Address"}, {"E-mail 2-adresse", "E-mail 2 Address"},
            {"Mailtype 2", "E-mail 2 Type"}, {"Vist navn for mail 2", "E-mail 2 Display Name"},
            {"Mailadresse 3", "E-mail 3 Address"}, {"E-mail 3-adresse", "E-mail 3 Address"},
            {"Mailtype 3", "E-mail 3 Type"}, {"Vist navn for mail 3", "E-mail 3 Display Name"},
            {"Noter", "Notes"}, {"Webside", "Web Page"}, {"Kategorier", "Categories"}}},
        {"Norwegian", "windows-1252", Names{
            {"Tittel", "Title"}, {"Fornavn", "First Name"}, {"Mellomnavn", "Middle Name"},
            {"Etternavn", "Last Name"}, {"Suffiks", "Suffix"}, {"Firma", "Company"}, {"Avdeling", "Department"},
            {"Stilling", "Job Title"}, {"Gateadresse, arbeid", "Business Street"},
            {"Poststed, arbeid", "Business City"}, {"Fylke, arbeid", "Business State"},
            {"Postnummer, arbeid", "Business Postal Code"}, {"Land/område, arbeid", "Business Country/Region"},
            {"Gateadresse, privat", "Home Street"}, {"Poststed, privat", "Home City"},
            {"Fylke, privat", "Home State"}, {"Postnummer, privat", "Home Postal Code"},
            {"Land/område, privat", "Home Country/Region"}, {"Faks, arbeid", "Business Fax"},
            {"Telefon, arbeid", "Business Phone"}, {"Telefon 2, arbeid", "Business Phone 2"},
            {"Tilbakeringing", "Callback"}, {"Biltelefon", "Car Phone"}, {"Firmatelefon", "Company Main Phone"},
            {"Faks, privat", "Home Fax"}, {"Telefon, privat", "Home Phone"}, {"Telefon 2, privat", "Home Phone 2"},
            {"Mobiltelefon", "Mobile Phone"}, {"Annen faks", "Other Fax"}, {"Annen telefon", "Other Phone"},
            {"Personsøker", "Pager"}, {"Hovedtelefon", "Primary Phone"}, {"Fødselsdag", "Birthday"},
            {"E-postadresse", "E-mail Address"}, {"E-posttype", "E-mail Type"},
            {"Visningsnavn for e-post", "E-mail Display Name"}, {"E-postadresse 2", "E-mail 2 Address"},
            {"E-posttype 2", "E-mail 2 Type"}, {"Visningsnavn for e-post 2", "E-mail 2 Display Name"},
            {"E-postadresse 3", "E-mail 3 Address"}, {"E-posttype 3", "E-mail 3 Type"},
            {"Visningsnavn for e-post 3", "E-mail 3 Display Name"}, {"Notater", "Notes"}, {"Webside", "Web Page"},
            {"Kategorier", "Categories"}}},
        {"Finnish", "windows-1252", Names{
            {"Puhuttelu", "Title"}, {"Etunimi", "First Name"}, {"Toinen nimi", "Middle Name"},
            {"Sukunimi", "Last Name"}, {"Jälkiliite", "Suffix"}, {"Yritys", "Company"}, {"Osasto", "Department"},
            {"Tehtävänimike", "Job Title"}, {"Lähiosoite (työ)", "Business Street"},
            {"Postitoimipaikka (työ)", "Business City"}, {"Lääni (työ)", "Business State"},
            {"Postinumero (työ)", "Business Postal Code"}, {"Maa (työ)", "Business Country/Region"},
            {"Lähiosoite (koti)", "Home Street"}, {"Postitoimipaikka (koti)", "Home City"},
            {"Lääni (koti)", "Home State"}, {"Postinumero (koti)", "Home Postal Code"},
            {"Maa (koti)", "Home Country/Region"}, {"Työfaksi", "Business Fax"}, {"Työpuhelin", "Business Phone"},
            {"Työpuhelin 2", "Business Phone 2"}, {"Takaisinsoitto", "Callback"}, {"Autopuhelin", "Car Phone"},
            {"Yrityksen vaihde", "Company Main Phone"}, {"Kotifaksi", "Home Fax"}, {"Kotipuhelin", "Home Phone"},
            {"Kotipuhelin 2", "Home Phone 2"}, {"Matkapuhelin", "Mobile Phone"}, {"Muu faksi", "Other Fax"},
            {"Muu puhelin", "Other Phone"}, {"Hakulaite", "Pager"}, {"Ensisijainen puhelin", "Primary Phone"},
            {"Syntymäpäivä", "Birthday"}, {"Sähköpostiosoite", "E-mail Address"},
            {"Sähköpostin tyyppi", "E-mail Type"}, {"Sähköpostin näyttönimi", "E-mail Display Name"},
            {"Sähköposti 2: osoite", "E-mail 2 Address"}, {"Sähköposti 2: tyyppi", "E-mail 2 Type"},
            {"Sähköposti 2: näyttönimi", "E-mail 2 Display Name"}, {"Sähköposti 3: osoite", "E-mail 3 Address"},
            {"Sähköposti 3: tyyppi", "E-mail 3 Type"}, {"Sähköposti 3: näyttönimi", "E-mail 3 Display Name"},
            {"Muistiinpanot", "Notes"}, {"Web-sivu", "Web Page"}, {"Luokat", "Categories"}}},
        {"Polish", "windows-1250", Names{
            {"Tytuł", "Title"}, {"Imię", "First Name"}, {"Drugie imię", "Middle Name"}, {"Nazwisko", "Last Name"},
            {"Sufiks", "Suffix"}, {"Firma", "Company"}, {"Dział", "Department"}, {"Stanowisko", "Job Title"},
            {"Ulica (służbowy)", "Business Street"}, {"Miasto (służbowy)", "Business City"},
            {"Województwo (służbowy)", "Business State"}, {"Kod pocztowy (służbowy)", "Business Postal Code"},
            {"Kraj/region (służbowy)", "Business Country/Region"}, {"Ulica (domowy)", "Home Street"},
            {"Miasto (domowy)", "Home City"}, {"Województwo (domowy)", "Home State"},
            {"Kod pocztowy (domowy)", "Home Postal Code"}, {"Kraj/region (domowy)", "Home Country/Region"},
            {"Faks służbowy", "Business Fax"}, {"Telefon służbowy", "Business Phone"},
            {"Telefon służbowy 2", "Business Phone 2"}, {"Wywołanie zwrotne", "Callback"},
            {"Telefon w samochodzie", "Car Phone"}, {"Główny telefon firmowy", "Company Main Phone"},
            {"Faks domowy", "Home Fax"}, {"Telefon domowy", "Home Phone"}, {"Telefon domowy 2", "Home Phone 2"},
            {"Telefon komórkowy", "Mobile Phone"}, {"Inny faks", "Other Fax"}, {"Inny telefon", "Other Phone"},
            {"Telefon podstawowy", "Primary Phone"}, {"Urodziny", "Birthday"}, {"Adres e-mail", "E-mail Address"},
            {"Typ e-mail", "E-mail Type"}, {"Nazwa wyświetlana e-mail", "E-mail Display Name"},
            {"Adres e-mail 2", "E-mail 2 Address"}, {"Typ e-mail 2", "E-mail 2 Type"},
            {"Nazwa wyświetlana e-mail 2", "E-mail 2 Display Name"}, {"Adres e-mail 3", "E-mail 3 Address"},
            {"Typ e-mail 3", "E-mail 3 Type"}, {"Nazwa wyświetlana e-mail 3", "E-mail 3 Display Name"},
            {"Notatki", "Notes"}, {"Strona sieci Web", "Web Page"}, {"Kategorie", "Categories"}}},
    };
    // The table is a static, so references to it and pointers into it, such as the one
    // outlook_language_of returns, stay good until the program ends.
    return all;
}

// Letters without their accents and in lower case, for matching only: a
// header read in the wrong code page still finds its name. The Polish
// letters as Windows-1252 shows Windows-1250 bytes ("Dzia³" for "Dział")
// fold to the same letters as the right ones.
constexpr const char kFolded[] =
    "aaaaaaaceeeeiiiidnoooooxouuuuytsaaaaaaaceeeeiiiidnooooo/ouuuuytyaaaaaaccccccccddddeeeeeeeeeegggggggghhhhii"
    "iiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

// Gives the plain letter for one code point, or 0 where there is none, which tells fold_header to
// copy the bytes as they are. The tables' names and the headers of a file both pass through here,
// so what a match needs is that both sides fold alike, not that the letter is the one a speaker of
// the language would choose.
char fold_code_point(char32_t cp)
{
    // Goes before the table because some cases overrule it. For code point 0xE6, "æ", kFolded has
    // an a, but that byte is "ć" in Windows-1250, so it becomes c. Danish "Primær telefon" thus
    // gets the key "primcrtelefon" and still matches, since the header in the file is folded in
    // the same way.
    switch (cp) {
    // Byte 0xB9 is "ą" in Windows-1250 and a superscript one in Windows-1252, so text read as the
    // latter brings code point 0xB9 here. That lies under 0xC0, where the table begins, and
    // without a case of its own it would not be folded at all.
    case 0xB9: case 0xA5: return 'a'; // ą Ą
    case 0xE6: case 0xC6: return 'c'; // ć Ć
    case 0xB3: case 0xA3: return 'l'; // ł Ł
    // The cases go by code point, not by byte. Windows-1250 has "ś" at byte 0x9C, where
    // Windows-1252 shows "œ", whose code point is 0x153, so that is the number to list. The table
    // alone would make it an o.
    case 0x153: case 0x152: return 's'; // ś Ś
    // Here "ź" at byte 0x9F shows as "Ÿ", code point 0x178, and "ż" at 0xBF as an inverted
    // question mark. The remaining Polish letters need no case: "ó" has the same byte in both code
    // pages, and "ę" and "ń" show as "ê" and "ñ", which the table already folds to e and n.
    case 0x178: case 0xBF: case 0xAF: return 'z'; // ź ż Ż
    default: break;
    }
    // kFolded has one entry for each code point from 0xC0 to 0x17F, 192 in all, so these bounds
    // and the string's length must change together. "ł" is 0x142 and finds entry 130, an l. The
    // sharp s is entry 31 and gives a single s, so "Straße" folds to "strase". The multiplication
    // and division signs have entries as well, which keeps the letters after them in step.
    if (cp >= 0xC0 && cp < 0x180) return kFolded[cp - 0xC0];
    // No folded letter can be mistaken for this 0: the highest index used above is 191, and the
    // string's closing NUL lies at 192.
    return 0;
}

// The names Outlook writes in English, Thunderbird's and Google's: those
// with no place in a book are still names of columns these exports write.
constexpr const char* kKnownEnglish[] = {
    // Outlook
    "Title", "First Name", "Middle Name", "Last Name", "Suffix", "Company", "Department", "Job Title",
    "Business Street", "Business Street 2", "Business Street 3", "Business City", "Business State",
    "Business Postal Code", "Business Country/Region", "Home Street", "Home Street 2", "Home Street 3", "Home City",
    "Home State", "Home Postal Code", "Home Country/Region", "Other Street", "Other Street 2", "Other Street 3",
    "Other City", "Other State", "Other Postal Code", "Other Country/Region", "Assistant's Phone", "Business Fax",
    "Business Phone", "Business Phone 2", "Callback", "Car Phone", "Company Main Phone", "Home Fax", "Home Phone",
    "Home Phone 2", "ISDN", "Mobile Phone", "Other Fax", "Other Phone", "Pager", "Primary Phone", "Radio Phone",
    "TTY/TDD Phone", "Telex", "Account", "Anniversary", "Assistant's Name", "Billing Information", "Birthday",
    "Business Address PO Box", "Categories", "Children", "Directory Server", "E-mail Address", "E-mail Type",
    "E-mail Display Name", "E-mail 2 Address", "E-mail 2 Type", "E-mail 2 Display Name", "E-mail 3 Address",
    "E-mail 3 Type", "E-mail 3 Display Name", "Gender", "Government ID Number", "Hobby", "Home Address PO Box",
    "Initials", "Internet Free Busy", "Keywords", "Language", "Location", "Manager's Name", "Mileage", "Notes",
    "Office Location", "Organizational ID Number", "Other Address PO Box", "Priority", "Private", "Profession",
    "Referred By", "Sensitivity", "Spouse", "User 1", "User 2", "User 3", "User 4", "Web Page",
    // Thunderbird
    "Display Name", "Nickname", "Primary Email", "Secondary Email", "Screen Name", "Work Phone", "Fax Number",
    "Pager Number", "Mobile Number", "Home Address", "Home Address 2", "Home ZipCode", "Home Country",
    "Work Address", "Work Address 2", "Work City", "Work State", "Work ZipCode", "Work Country", "Organization",
    "Web Page 1", "Web Page 2", "Birth Year", "Birth Month", "Birth Day", "Custom 1", "Custom 2", "Custom 3",
    "Custom 4",
    // Google, the older export and the newer
    "Name", "Given Name", "Additional Name", "Family Name", "Yomi Name", "Given Name Yomi", "Additional Name Yomi",
    "Family Name Yomi", "Name Prefix", "Name Suffix", "Short Name", "Maiden Name", "Occupation", "Subject",
    "Photo", "Group Membership", "Labels", "File As", "Phonetic First Name", "Phonetic Middle Name",
    "Phonetic Last Name", "Organization Name", "Organization Title", "Organization Department",
    "Organization 1 - Type", "Organization 1 - Name", "Organization 1 - Yomi Name", "Organization 1 - Title",
    "Organization 1 - Department", "Organization 1 - Symbol", "Organization 1 - Location",
    "Organization 1 - Job Description", "Relation 1 - Type", "Relation 1 - Label", "Relation 1 - Value",
    "Event 1 - Type", "Event 1 - Label", "Event 1 - Value", "IM 1 - Type", "IM 1 - Label", "IM 1 - Service",
    "IM 1 - Value", "Custom Field 1 - Type", "Custom Field 1 - Label", "Custom Field 1 - Value",
    "External ID 1 - Type", "External ID 1 - Label", "External ID 1 - Value", "Website 1 - Type",
    "Website 1 - Label", "Website 1 - Value", "Address 1 - Label", "Phone 1 - Label", "E-mail 1 - Label",
};

} // namespace

// Walks the bytes from left to right: ASCII is lowered, a two-byte letter shrinks to the plain one
// fold_code_point gives, and the rest is copied. The result is never longer than the header, and
// an empty header gives an empty string. "Förnamn" becomes "fornamn". Spaces and punctuation stay
// in; header_key is what drops them.
std::string fold_header(std::string_view header)
{
    std::string out;
    for (std::size_t i = 0; i < header.size();) {
        const auto b = static_cast<unsigned char>(header[i]);
        if (b < 0x80) {
            // In ASCII the capitals lie 32 below the small letters, so "A", 65, becomes 97. The
            // sum does not depend on the locale, as tolower would, and a key is the same wherever
            // the program runs.
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        // Two-byte UTF-8 covers every letter folded; others stay as they are.
        if ((b & 0xE0) == 0xC0 && i + 1 < header.size()) {
            // The first byte gives its low five bits and the second its low six. "ö" is 0xC3 0xB6:
            // 0x03 shifted by six is 0xC0, and with 0x36 that makes 0xF6, which folds to o. The
            // test of i + 1 above keeps a first byte at the very end from reading past the view;
            // such a byte is copied instead.
            const char32_t cp = (static_cast<char32_t>(b & 0x1F) << 6) | (static_cast<unsigned char>(header[i + 1]) & 0x3F);
            if (const char f = fold_code_point(cp)) {
                out += f;
                i += 2;
                continue;
            }
        }
        // Copies one byte at a time. Where a two-byte character has no plain letter, its first
        // byte is taken here and its second on the next turn, when it cannot pass for a first
        // byte, since 0x80 to 0xBF fail the test above. Greek, Cyrillic and three-byte text so
        // come through unchanged, capitals included.
        out += header[i++];
    }
    return out;
}

// The lookups below compare these keys and never raw headers, with both sides made here. A change
// to what a key keeps is therefore felt by outlook_english, is_known_column and
// outlook_language_of at once, and the tables need no new spelling for it. German "Telefon privat"
// and Norwegian "Telefon, privat" share the key "telefonprivat".
std::string header_key(std::string_view header)
{
    // Outlook's own files write its names with and without parentheses,
    // hyphens and the dots of abbreviations ("Telefon (privat)", "Telefon
    // privat"; "Tél. mobile"): only the letters and digits are compared.
    // A colon at the end stays: "Notes:" is a line's label, no column.
    std::string key;
    // Folding must come before the filter below, which keeps only small ASCII letters: an "N" not
    // yet lowered would be dropped, and an "ö" would stay as its two bytes and miss the o that the
    // other spelling has.
    const std::string folded = fold_header(trim(header));
    // Bytes of 0x80 and above are those fold_header found no letter for. They are kept so that a
    // header in Greek or Cyrillic has a key of its own and not an empty one. Digits are kept
    // because they are all that tells "E-mail 2 Address" from "E-mail 3 Address".
    for (char c : folded)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (static_cast<unsigned char>(c) & 0x80) != 0) key += c;
    // Only a colon at the end is put back; one in the middle goes with the other punctuation.
    // "E-Mail 2: Adresse" gives "email2adresse", while "Notes:" gives "notes:" and so misses the
    // "notes" of the tables. The test for empty comes first because back() must not be called on
    // an empty string.
    if (!folded.empty() && folded.back() == ':') key += ':';
    return key;
}

// The way in to languages(), which the unnamed namespace hides from other sources. Each call
// returns the same vector, so the address of an element can be kept and compared.
const std::vector<OutlookLanguage>& outlook_languages()
{
    return languages();
}

// Searches all the languages together, without regard to the rest of the row, so a single header
// can be translated on its own. The whole key has to match: "Telefon (privat)" gives "Home Phone",
// but "Telefon privat Büro" gives nothing. An English name such as "First Name" is in no
// language's table and also gives nullopt, upon which classify reads the header as it stands.
std::optional<std::string> outlook_english(std::string_view header)
{
    // Built on the first call and kept, since otherwise each header looked up would mean keying
    // every name of every language again. C++ runs such an initialiser once even when several
    // threads arrive together, and the map is const afterwards.
    static const std::map<std::string, std::string> all = [] {
        std::map<std::string, std::string> m;
        // emplace leaves an entry that is already there as it is, so the earlier language decides
        // a shared key. "Mobiltelefon" stands under German, Swedish, Danish and Norwegian, each
        // time as "Mobile Phone", and there the order makes no difference. A language added later
        // that gives such a key another English name would not be heard.
        for (const OutlookLanguage& l : languages())
            for (const auto& [name, english] : l.columns) m.emplace(header_key(name), english);
        return m;
    }();
    // A blank header, or one made of signs alone, has an empty key. Every name in the tables has
    // letters, so none is stored under the empty key and such a header finds nothing.
    const auto it = all.find(header_key(header));
    if (it == all.end()) return std::nullopt;
    return it->second;
}

namespace {
// A known name's key without its digits: "User 1" to "User 4", "Phone 3 -
// Label" are one name each.
std::string without_digits(std::string key)
{
    // "Phone 3 - Label" comes in as "phone3label" and leaves as "phonelabel", just as the listed
    // "Phone 1 - Label" does, so the lists need one member of a numbered series however far a file
    // counts. The key is taken by value, and the caller's string is not altered.
    std::erase_if(key, [](char c) { return c >= '0' && c <= '9'; });
    return key;
}
} // namespace

// Asks something else than classify does: "Spouse" is known here though classify finds no role for
// it. A foreign name is looked up by its own key and is not translated first. "Notes:" is not
// known, because its key keeps the colon.
bool is_known_column(std::string_view header)
{
    static const std::set<std::string> known = [] {
        std::set<std::string> names;
        // Many names fall together once their digits are gone, and the set holds each result once:
        // "User 1" to "User 4" leave the one entry "user".
        for (const char* name : kKnownEnglish) names.insert(without_digits(header_key(name)));
        // Takes the foreign side of each row, c.first. A translation added to the languages' table
        // is thereby known here too, without an entry in kKnownEnglish.
        for (const OutlookLanguage& l : languages())
            for (const auto& c : l.columns) names.insert(without_digits(header_key(c.first)));
        return names;
    }();
    // The header must lose its digits as the names did, or "Business Phone 2" would ask for
    // "businessphone2" in a set that holds "businessphone". A header of digits alone comes down to
    // an empty key, which the set does not have, so it counts as unknown.
    return known.count(without_digits(header_key(header))) > 0;
}

// Counts, language by language, the headers of the row that the language has a name for, and
// returns the one with the highest count. "Vorname", "Nachname" and "Suffix" give German two,
// since "Suffix" is not counted, and two is enough. The pointer leads into the static table and is
// not the caller's to free.
const OutlookLanguage* outlook_language_of(const std::vector<std::string>& header)
{
    // Each language's names keyed once, each header keyed once; a name
    // English writes too ("Suffix", "Pager", "Notes") tells no language.
    static const std::vector<std::set<std::string>> keyed = [] {
        // These keys keep their digits, unlike those in is_known_column. The comparison is by key
        // and not by spelling, so Dutch "E-mailtype" tells no language either: its key "emailtype"
        // is also that of "E-mail Type". "E-mailtype 2" does count, as "emailtype2" differs from
        // the English "email2type".
        std::set<std::string> english;
        for (const char* name : kKnownEnglish) english.insert(header_key(name));
        std::vector<std::set<std::string>> out;
        for (const OutlookLanguage& l : languages()) {
            std::set<std::string> names;
            // Without the test for English names, an English row with "Suffix" and "Pager" would
            // score two for German, whose table has both, and be taken for a German export.
            for (const auto& c : l.columns)
                if (!english.count(header_key(c.first))) names.insert(header_key(c.first));
            // One set goes in for each language, in the table's order, because the position is the
            // only link back: keyed[l] belongs to languages()[l]. Leaving a language out here
            // would shift all those after it.
            out.push_back(std::move(names));
        }
        return out;
    }();
    std::vector<std::string> headers;
    headers.reserve(header.size());
    // Done ahead of the loop over the languages, so header_key runs once for a header and not once
    // for each language. Blank headers stay in the list with an empty key, which is in none of the
    // sets and so adds to no count.
    for (const std::string& h : header) headers.push_back(header_key(h));
    const OutlookLanguage* best = nullptr;
    std::size_t bestCount = 1; // one word in common is no language
    for (std::size_t l = 0; l < keyed.size(); ++l) {
        // What is counted is headers, not names: two columns with the same header count twice, and
        // two spellings of one column that both occur count as two. count_if returns a signed
        // number, hence the cast before it is compared with bestCount.
        const auto count = static_cast<std::size_t>(std::count_if(
            headers.begin(), headers.end(), [&](const std::string& h) { return keyed[l].count(h) > 0; }));
        // Strictly greater does two things: as bestCount starts at 1, a language needs two hits,
        // and on a tie the earlier language stays. A row with only "Telefon, privat" and
        // "Mobiltelefon" has two hits for German and two for Norwegian, and German is returned
        // because it stands first in the table.
        if (count > bestCount) {
            best = &languages()[l];
            bestCount = count;
        }
    }
    // Still nullptr for an empty row, and for a row of names from kKnownEnglish alone, since none
    // of those is in any language's set. A caller has to test for it before reading the name or
    // the code page.
    return best;
}

} // namespace zarnu::contacts::detail
