// The Hindustani raga and taal tables.

export interface HindustaniRagaInfo {
  name: string;
  thaat: string;
  /** Letters; a suffix "-" marks the lower octave and "+" the upper. */
  aroha: string[];
  avaroha: string[];
  vadi: string;
  samvadi: string;
  pakad: string;
  samay: string;
  jaati: string;
  andolan?: string[];
}

export interface TaalInfo {
  name: string;
  aliases?: string[];
  matras: number;
  vibhags: number[];
  /** One per vibhag: "x" sam, "0" khali, a digit the number of a tali. */
  marks: string[];
  /** One bol per matra; "-" continues without a new stroke. */
  theka: string[];
}

const words = (text: string): string[] => text.split(" ");

function raga(
  name: string,
  thaat: string,
  aroha: string,
  avaroha: string,
  vadiSamvadi: string,
  jaati: string,
  pakad: string,
  samay: string,
  andolan?: string,
): HindustaniRagaInfo {
  const [vadi, samvadi] = vadiSamvadi.split(" / ") as [string, string];
  const row: HindustaniRagaInfo = { name, thaat, aroha: words(aroha), avaroha: words(avaroha), vadi, samvadi, pakad, samay, jaati };
  if (andolan) row.andolan = words(andolan);
  return row;
}

export const hindustaniRagaTable: Readonly<Record<string, HindustaniRagaInfo>> = {
  yaman: raga("Yaman", "Kalyan", "N- R G M D N S+", "S+ N D P M G R S", "G / N", "sampurna", "N- R G, P M G R, N- R S", "Evening (first quarter of night)"),
  bhairav: raga("Bhairav", "Bhairav", "S r G m P d N S+", "S+ N d P m G r S", "d / r", "sampurna", "G m d d P, andolan on r and d", "Dawn", "r d"),
  bhairavi: raga("Bhairavi", "Bhairavi", "S r g m P d n S+", "S+ n d P m g r S", "m / S", "sampurna", "g m d P, S r g m", "Morning; concert closer"),
  kafi: raga("Kafi", "Kafi", "S R g m P D n S+", "S+ n D P m g R S", "P / R", "sampurna", "S S R R g g m m P", "Late evening"),
  khamaj: raga("Khamaj", "Khamaj", "S G m P D N S+", "S+ n D P m G R S", "G / N", "shadav-sampurna", "G m P D n D, m P D S+", "Late evening"),
  bilawal: raga("Bilawal", "Bilawal", "S R G m P D N S+", "S+ N D P m G R S", "D / G", "sampurna", "G R G P, D N D P", "Morning"),
  asavari: raga("Asavari", "Asavari", "S R m P d S+", "S+ n d P m g R S", "d / g", "audav-sampurna", "R m P, d m P d S+", "Late morning"),
  todi: raga("Todi (Miyan ki)", "Todi", "S r g M d N S+", "S+ N d P M g r S", "d / g", "sampurna", "d N S+, M g r, andolan on r and g", "Late morning", "r g"),
  purvi: raga("Purvi", "Purvi", "S r G M P d N S+", "S+ N d P M G r S", "G / N", "sampurna", "N- r G, M G, r G r S", "Sunset"),
  marwa: raga("Marwa", "Marwa", "S r G M D N S+", "S+ N D M G r S", "r / D", "shadav (no Pa)", "D M G r, r G M D", "Sunset"),
  bhupali: raga("Bhupali", "Kalyan", "S R G P D S+", "S+ D P G R S", "G / D", "audav", "G R S D-, S R G P G", "Early night"),
  des: raga("Des", "Khamaj", "S R m P N S+", "S+ n D P m G R S", "R / P", "audav-sampurna", "R m P N S+, S+ n D P, m G R", "Second quarter of night; monsoon"),
  malkauns: raga("Malkauns", "Bhairavi", "S g m d n S+", "S+ n d m g S", "m / S", "audav", "g m d m g S, n- S g m", "Midnight"),
  darbari: raga("Darbari Kanada", "Asavari", "S R g m P d n S+", "S+ d n P m P g R S", "R / P", "sampurna", "slow andolan on g and d; g R S, d n- S", "Midnight", "g d"),
  bageshri: raga("Bageshri", "Kafi", "n- S g m D n S+", "S+ n D m g R S", "m / S", "shadav-sampurna", "S g m D n D, m g R S", "Midnight"),
};

function taal(name: string, vibhags: string, marks: string, theka: string, aliases?: string[]): TaalInfo {
  const sizes = vibhags.split("+").map(Number);
  const row: TaalInfo = { name, matras: sizes.reduce((a, b) => a + b, 0), vibhags: sizes, marks: words(marks), theka: words(theka) };
  if (aliases) row.aliases = aliases;
  return row;
}

export const taalTable: Readonly<Record<string, TaalInfo>> = {
  teentaal: taal("Teentaal", "4+4+4+4", "x 2 0 3", "Dha Dhin Dhin Dha Dha Dhin Dhin Dha Dha Tin Tin Ta Ta Dhin Dhin Dha"),
  tilwada: taal("Tilwada", "4+4+4+4", "x 2 0 3", "Dha TiRaKiTa Dhin Dhin Dha Dha Tin Tin Ta TiRaKiTa Dhin Dhin Dha Dha Dhin Dhin"),
  addha: taal("Addha", "4+4+4+4", "x 2 0 3", "Dha Dhi - Dha Dha Dhi - Dha Dha Ti - Ta Ta Dhi - Dha", ["Sitarkhani"]),
  ektaal: taal("Ektaal", "2+2+2+2+2+2", "x 0 2 0 3 4", "Dhin Dhin DhaGe TiRaKiTa Tu Na Kat Ta DhaGe TiRaKiTa Dhin Na"),
  jhaptaal: taal("Jhaptaal", "2+3+2+3", "x 2 0 3", "Dhi Na Dhi Dhi Na Ti Na Dhi Dhi Na"),
  rupak: taal("Rupak", "3+2+2", "0 2 3", "Tin Tin Na Dhin Na Dhin Na"),
  keherwa: taal("Keherwa", "4+4", "x 0", "Dha Ge Na Ti Na Ka Dhi Na"),
  dadra: taal("Dadra", "3+3", "x 0", "Dha Dhi Na Dha Ti Na"),
  deepchandi: taal("Deepchandi", "3+4+3+4", "x 2 0 3", "Dha Dhin - Dha Dha Tin - Ta Tin - Dha Dha Dhin -"),
  jhoomra: taal("Jhoomra", "3+4+3+4", "x 2 0 3", "Dhin -Dha TiRaKiTa Dhin Dhin DhaGe TiRaKiTa Tin -Ta TiRaKiTa Dhin Dhin DhaGe TiRaKiTa"),
  dhamar: taal("Dhamar", "5+2+3+4", "x 2 0 3", "Ka Dhi Ta Dhi Ta Dha - Ga Ti Ta Ti Ta Ta -"),
};
