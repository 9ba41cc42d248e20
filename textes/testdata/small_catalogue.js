// Petit catalogue d'essai : deux cles dans les sept langues.
// {0} marque l'endroit ou une valeur observee est inseree.
const I18N = {

  en: {
    "doc.v_missing": "INCOMPLETE FOLDER: {0} is missing.",
    "witness.left_days": "{0} d {1} h left"
  },

  fr: {
    "doc.v_missing": "DOSSIER INCOMPLET : {0} est absent.",
    "witness.left_days": "{0} j {1} h restants"
  },

  zh: {
    "doc.v_missing": "文件夹不完整：缺少 {0}。",
    "witness.left_days": "剩余 {0} 天 {1} 小时"
  },

  es: {
    "doc.v_missing": "CARPETA INCOMPLETA: falta {0}.",
    "witness.left_days": "Quedan {0} d {1} h"
  },

  de: {
    "doc.v_missing": "ORDNER UNVOLLSTÄNDIG: {0} fehlt.",
    "witness.left_days": "Noch {0} T {1} Std."
  },

  ja: {
    "doc.v_missing": "フォルダーが不完全です：{0} がありません。",
    "witness.left_days": "残り {0} 日 {1} 時間"
  },

  pt: {
    "doc.v_missing": "PASTA INCOMPLETA: falta {0}.",
    "witness.left_days": "Faltam {0} d {1} h"
  }

};

/// Ordre du selecteur de langue.
const LANGS = ["en", "zh", "es", "fr", "de", "ja", "pt"];

/// Trois lignes de commentaire
/// avant la fonction
/// de la page.
function t(lang, key, value, value2) {
  return "[" + key + "]";
}
