// SPDX-License-Identifier: Apache-2.0
// Texts in the languages of the printer's tables, written for the tests: a paragraph of an
// invoice or delivery note each, as offices print them, with the encoding a file of it has where
// it is not UTF-8 and the table that holds its letters.
#pragma once

namespace quarndel::testing {

// Sample texts for tests of character conversion, held as constant data with no code to run. Each
// language record ties one UTF-8 paragraph to the encoding a file of it would have and to the
// printer table that can print it, so a test can turn the text into file bytes and check the table
// against the same record. The listings further down are bare strings, since code page 437 goes
// for them all; they use characters that PC850 lacks, such as ₧ and ╤. The strings are literals
// that last for the whole run, so nothing is allocated or freed.
struct LanguageText {
  // Two-letter language code, such as "el" for Greek or "cs" for Czech. It is the one short field
  // that differs in every entry and so can tell a failing case apart: cp1251 occurs twice among
  // the encodings and PC852 twice among the tables.
  const char* name;
  // The bytes of a file come from converting `text` from UTF-8 to this encoding, so the encoding
  // must have every character of the paragraph. Related languages may differ here: Polish has
  // iso-8859-2 and Czech cp1250, although both print through PC852. The two are not
  // interchangeable, because ą is B1 in iso-8859-2, and cp1250 reads B1 as ±.
  const char* encoding;  // of a file in it, for iconv
  // The encoding does not settle the table: Russian and Serbian files are both cp1251, but the
  // Serbian paragraph has џ, ђ, љ and Њ, which PC855 holds and PC866 does not. The name is spelt
  // as in the list of tables that --charset accepts. All four fields have the same type, so an
  // entry with the encoding and the table swapped would still compile.
  const char* table;     // the printer's table that holds its letters
  // Lines end in a bare line feed, the last one included, and a NUL ends the string. Its length in
  // bytes is not its length in letters: "Счёт" is four letters but eight bytes. The literals have
  // no u8 prefix, so they are UTF-8 as long as the compiler's execution character set is.
  const char* text;      // UTF-8
};

// A new paragraph has to stay within both its encoding and its table. The quotation mark „ is in
// cp1251 but not in PC866, for example, so it would not fit the Russian entry. The Russian text
// begins with С, which is D0 A1 here, D1 in a cp1251 file and 91 in PC866. The array has no end
// marker, so loops must take its length from its type; being inline, it is one object for all the
// sources that include it.
inline constexpr LanguageText LANGUAGE_TEXTS[] = {
    {"ru", "cp1251", "PC866",  // Russian
     "Счёт на оплату N 1542 от 12 марта. Поставщик обязуется доставить товар\n"
     "на склад покупателя в течение пяти рабочих дней после получения оплаты.\n"
     "Все цены указаны в рублях, включая налог на добавленную стоимость. При\n"
     "задержке поставки покупатель вправе потребовать возврата денег или замены\n"
     "товара. Подпись руководителя и печать организации обязательны.\n"},
    {"pl", "iso-8859-2", "PC852",  // Polish
     "Faktura VAT nr 2024/118. Sprzedawca zobowiązuje się dostarczyć towar do\n"
     "magazynu kupującego w ciągu pięciu dni roboczych od daty zapłaty. Ceny są\n"
     "podane w złotych i zawierają podatek od towarów i usług. W przypadku\n"
     "opóźnienia dostawy kupujący może żądać zwrotu pieniędzy lub wymiany\n"
     "towaru. Prosimy o sprawdzenie zgodności ilości przed podpisaniem dokumentu.\n"},
    {"cs", "cp1250", "PC852",  // Czech
     "Dodací list č. 3317. Dodavatel se zavazuje doručit zboží do skladu\n"
     "odběratele do pěti pracovních dnů od přijetí platby. Ceny jsou uvedeny\n"
     "v korunách českých včetně daně z přidané hodnoty. Při zpoždění dodávky\n"
     "může odběratel požadovat vrácení peněz nebo výměnu zboží. Příjemce\n"
     "potvrzuje převzetí svým podpisem a razítkem společnosti.\n"},
    {"tr", "iso-8859-9", "PC857",  // Turkish
     "Fatura no 7781. Satıcı, ödemenin alınmasından sonraki beş iş günü içinde\n"
     "malları alıcının deposuna teslim etmeyi taahhüt eder. Fiyatlar Türk\n"
     "lirası olarak belirtilmiştir ve katma değer vergisi dahildir. Teslimatın\n"
     "gecikmesi durumunda alıcı, paranın iadesini veya ürünün değiştirilmesini\n"
     "isteyebilir. Lütfen belgeyi imzalamadan önce miktarları kontrol ediniz.\n"},
    {"el", "iso-8859-7", "PC851",  // Greek
     "Τιμολόγιο αριθμός 4410. Ο προμηθευτής δεσμεύεται να παραδώσει τα προϊόντα\n"
     "στην αποθήκη του αγοραστή μέσα σε πέντε εργάσιμες ημέρες από την πληρωμή.\n"
     "Οι τιμές αναγράφονται σε ευρώ και περιλαμβάνουν τον φόρο προστιθέμενης\n"
     "αξίας. Σε περίπτωση καθυστέρησης ο αγοραστής μπορεί να ζητήσει επιστροφή\n"
     "των χρημάτων ή αντικατάσταση του προϊόντος. Παρακαλούμε ελέγξτε τις ποσότητες.\n"},
    {"is", "latin1", "PC861",  // Icelandic
     "Reikningur númer 982. Seljandi skuldbindur sig til að afhenda vöruna í\n"
     "vöruhús kaupanda innan fimm virkra daga frá greiðslu. Verð eru gefin upp\n"
     "í íslenskum krónum og virðisaukaskattur er innifalinn. Ef afhending\n"
     "tefst getur kaupandi krafist endurgreiðslu eða þess að varan verði\n"
     "skipt út. Vinsamlegast berið magnið saman við pöntunina áður en þið kvittið.\n"},
    {"pt", "cp1252", "PC860",  // Portuguese
     "Nota fiscal número 5230. O fornecedor compromete-se a entregar as\n"
     "mercadorias no armazém do comprador no prazo de cinco dias úteis após\n"
     "a confirmação do pagamento. Os preços estão indicados em euros e incluem\n"
     "o imposto sobre o valor acrescentado. Em caso de atraso na entrega, o\n"
     "comprador poderá exigir a devolução do dinheiro ou a substituição do produto.\n"},
    {"sr", "cp1251", "PC855",  // Serbian
     "Рачун број 8841. Добављач се обавезује да робу испоручи у магацин купца\n"
     "у року од пет радних дана од пријема уплате. Цене су исказане у динарима\n"
     "и укључују порез на додату вредност. У случају кашњења испоруке купац\n"
     "може да захтева повраћај новца или замену робе. Молимо вас да пре потписа\n"
     "проверите количине, џакове и ђубриво на списку. Љубазно, Њиве доо.\n"},
};

// Listings in code page 437 as MS-DOS programs left them, with box drawing and accents, here in
// UTF-8: a Pascal menu with French text, a C header of a German program, a Spanish README.
inline constexpr const char* CODE_PAGE_437_LISTINGS[] = {
    "program Menu;\n"
    "{ ╔══════════════════════════════════════════╗\n"
    "  ║  Gestion des clients - écran principal    ║\n"
    "  ║  Auteur : François Lefèvre, 1991          ║\n"
    "  ╚══════════════════════════════════════════╝ }\n"
    "uses Crt;\n"
    "\n"
    "procedure Cadre(x1, y1, x2, y2: Integer);\n"
    "var i: Integer;\n"
    "begin\n"
    "  GotoXY(x1, y1); Write('┌');\n"
    "  for i := x1 + 1 to x2 - 1 do Write('─');\n"
    "  Write('┐');\n"
    "  for i := y1 + 1 to y2 - 1 do\n"
    "  begin\n"
    "    GotoXY(x1, i); Write('│');\n"
    "    GotoXY(x2, i); Write('│');\n"
    "  end;\n"
    "  GotoXY(x1, y2); Write('└');\n"
    "  for i := x1 + 1 to x2 - 1 do Write('─');\n"
    "  Write('┘');\n"
    "end;\n"
    "\n"
    "begin\n"
    "  ClrScr;\n"
    "  Cadre(10, 5, 70, 15);\n"
    "  GotoXY(12, 7);  Write('1. Créer une fiche client');\n"
    "  GotoXY(12, 8);  Write('2. Modifier les coordonnées');\n"
    "  GotoXY(12, 9);  Write('3. Éditer la facture (TVA à 18,6 %)');\n"
    "  GotoXY(12, 10); Write('4. Quitter le système');\n"
    "  GotoXY(12, 13); Write('Votre choix ? ');\n"
    "end.\n",
    "/* ┌─────────────────────────────────────────────┐\n"
    "   │ LAGER.C - Lagerverwaltung für MS-DOS        │\n"
    "   │ (c) 1989 Jürgen Müller, Größe: 12 KB        │\n"
    "   └─────────────────────────────────────────────┘ */\n"
    "#include <stdio.h>\n"
    "#include <string.h>\n"
    "\n"
    "/* Artikelsätze werden in LAGER.DAT gespeichert; die Schlüssel\n"
    "   sind Artikelnummern, über die man schnell sucht. */\n"
    "struct artikel {\n"
    "    char nummer[8];\n"
    "    char bezeichnung[40];   /* z.B. \"Schraube M4, verzinkt\" */\n"
    "    long bestand;           /* Stückzahl im Lager */\n"
    "    double preis;           /* Preis in DM, ±0,01 genau */\n"
    "};\n"
    "\n"
    "void kopfzeile(void)\n"
    "{\n"
    "    printf(\"╔════════╤══════════════════════════╤═════════╗\n\");\n"
    "    printf(\"║ Nummer │ Bezeichnung              │ Bestand ║\n\");\n"
    "    printf(\"╟────────┼──────────────────────────┼─────────╢\n\");\n"
    "}\n"
    "\n"
    "void fusszeile(void)\n"
    "{\n"
    "    printf(\"╚════════╧══════════════════════════╧═════════╝\n\");\n"
    "    printf(\"Drücken Sie eine Taste, um fortzufahren ...\n\");\n"
    "}\n",
    "░░▒▒▓▓██  PROGRAMA DE CONTABILIDAD  ██▓▓▒▒░░\n"
    "\n"
    "Versión 2.1 para MS-DOS - Léame antes de instalar\n"
    "\n"
    " ■ Requisitos: 640 KB de memoria, disco duro con 2 MB libres.\n"
    " ■ Instalación: escriba INSTALAR en la unidad A: y pulse Intro.\n"
    " ■ El año fiscal comienza en enero; los importes se expresan en\n"
    "   pesetas (₧) y el IVA general es del 12 %.\n"
    "\n"
    " ┌──────────────┬───────────────┐\n"
    " │ Tecla        │ Función       │\n"
    " ├──────────────┼───────────────┤\n"
    " │ F1           │ Ayuda         │\n"
    " │ F2           │ Guardar año   │\n"
    " │ Alt+X        │ Salir         │\n"
    " └──────────────┴───────────────┘\n"
    "\n"
    "¿Preguntas? Llame al señor Núñez, teléfono 91 555 12 34.\n",
};

}  // namespace quarndel::testing
