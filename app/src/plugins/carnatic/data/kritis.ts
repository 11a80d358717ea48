// Thirty well-known compositions, ten for each of three composers, as starters for new notes.

export interface KritiInfo {
  id: string;
  name: string;
  /** Display text of several words; the last word is the short form used in titles and labels. */
  composer: string;
  raga: string;
  tala: string;
}

const TYAGARAJA = "Kakarla Tyagaraja";
const DIKSHITAR = "Muthuswami Dikshitar";
const SYAMA_SASTRI = "Syama Sastri";

const k = (id: string, name: string, composer: string, raga: string, tala: string): KritiInfo => ({ id, name, composer, raga, tala });

export const kritiList: readonly KritiInfo[] = [
  k("endaro-mahanubhavulu", "Endaro Mahanubhavulu", TYAGARAJA, "Sri", "Adi"),
  k("jagadananda-karaka", "Jagadananda Karaka", TYAGARAJA, "Nata", "Adi"),
  k("sadhinchane", "Sadhinchane", TYAGARAJA, "Arabhi", "Adi"),
  k("kana-kana-ruchira", "Kana Kana Ruchira", TYAGARAJA, "Varali", "Adi"),
  k("duduku-gala", "Duduku Gala", TYAGARAJA, "Gaula", "Adi"),
  k("nagumomu", "Nagumomu Galavani", TYAGARAJA, "Abheri", "Adi"),
  k("nannu-palimpa", "Nannu Palimpa", TYAGARAJA, "Mohanam", "Adi"),
  k("chakkani-raja", "Chakkani Raja Marga", TYAGARAJA, "Kharaharapriya", "Adi"),
  k("raghunayaka", "Raghunayaka", TYAGARAJA, "Hamsadhwani", "Adi"),
  k("koluvaiyunnade", "Koluvaiyunnade", TYAGARAJA, "Bhairavi", "Adi"),
  k("vatapi-ganapatim", "Vatapi Ganapatim", DIKSHITAR, "Hamsadhwani", "Adi"),
  k("akshayalinga-vibho", "Akshayalinga Vibho", DIKSHITAR, "Sankarabharanam", "Misra Chapu"),
  k("sri-subramanyaya", "Sri Subramanyaya Namaste", DIKSHITAR, "Kambhoji", "Rupaka"),
  k("sri-nathadi", "Sri Nathadi Guruguho", DIKSHITAR, "Mayamalavagowla", "Adi"),
  k("balagopala", "Balagopala", DIKSHITAR, "Bhairavi", "Adi"),
  k("chintaya-ma", "Chintaya Ma Kanda", DIKSHITAR, "Bhairavi", "Rupaka"),
  k("kamalamba-bhajare", "Kamalamba Bhajare", DIKSHITAR, "Kalyani", "Rupaka"),
  k("himadrisute", "Himadrisute Pahimam", DIKSHITAR, "Kalyani", "Rupaka"),
  k("sri-varalakshmi", "Sri Varalakshmi Namastubhyam", DIKSHITAR, "Sri", "Khanda Chapu"),
  k("sri-mahaganapati", "Sri Mahaganapati Ravatumam", DIKSHITAR, "Gaula", "Misra Chapu"),
  k("sarojadala-netri", "Sarojadala Netri", SYAMA_SASTRI, "Sankarabharanam", "Adi"),
  k("palinchu-kamakshi", "Palinchu Kamakshi", SYAMA_SASTRI, "Madhyamavati", "Adi"),
  k("rave-himagiri", "Rave Himagiri Kumari", SYAMA_SASTRI, "Todi", "Adi"),
  k("marivere-gati", "Marivere Gati", SYAMA_SASTRI, "Anandabhairavi", "Misra Chapu"),
  k("o-jagadamba", "O Jagadamba", SYAMA_SASTRI, "Anandabhairavi", "Adi"),
  k("himachala-tanaya", "Himachala Tanaya", SYAMA_SASTRI, "Anandabhairavi", "Adi"),
  k("durusuga", "Durusuga Kripajuchi", SYAMA_SASTRI, "Saveri", "Adi"),
  k("sankari-sankuru", "Sankari Sankuru", SYAMA_SASTRI, "Saveri", "Adi"),
  k("birana-varalichi", "Birana Varalichi", SYAMA_SASTRI, "Kalyani", "Adi"),
  k("kamakshi-swarajati", "Kamakshi (Swarajati)", SYAMA_SASTRI, "Bhairavi", "Misra Chapu"),
];

/** The short form of a composer's name: its last word. */
export const composerShort = (composer: string): string => composer.trim().split(/\s+/).pop() ?? "";
